// Contact sheet of every compiled-in picture: its name, the picture at natural size and
// at twice that size on the light grey of the button faces, the natural-size picture
// magnified four times pixel for pixel (to judge crispness), and the natural-size
// picture on white, red, blue and black (the colour indicator behind 透明化 takes the
// chalk colour).
#include <QDirIterator>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QPainter>
#include <QStringList>
#include <QSvgRenderer>
#include <cstdio>

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s out.png\n", argv[0]);
        return 2;
    }
    QStringList files;
    for (QDirIterator it(":/", {"*.svg"}, QDir::Files, QDirIterator::Subdirectories); it.hasNext();)
        files << it.next();
    files.sort();

    const QColor face(0xe3, 0xe3, 0xe3);
    const QList<QColor> others{Qt::white, Qt::red, Qt::blue, Qt::black};
    const int rowH = 4 * 36 + 8, labelW = 190;
    const int sheetW = labelW + 2 * 40 + 8 + 2 * 40 + 8 + 4 * 40 + 8 + int(others.size()) * 48;
    QImage sheet(sheetW, int(files.size()) * rowH, QImage::Format_RGB32);
    sheet.fill(QColor(0xc8, 0xc8, 0xc8));
    QPainter p(&sheet);
    p.setFont(QFont("DejaVu Sans", 9));
    for (int i = 0; i < files.size(); ++i) {
        const int y = i * rowH + 4;
        QSvgRenderer svg(files[i]);
        const QSize size = svg.defaultSize();
        int x = labelW;
        p.setPen(Qt::black);
        p.drawText(4, y + 14, files[i].mid(2));
        p.drawText(4, y + 30, QString("%1 x %2").arg(size.width()).arg(size.height()));

        const QPixmap natural = QIcon(files[i]).pixmap(size);
        const auto onBackground = [&](QRect r, const QColor& c, auto&& draw) {
            p.fillRect(r.adjusted(-2, -2, 2, 2), c);
            draw(r);
        };
        onBackground({x, y, size.width(), size.height()}, face,
                     [&](QRect r) { p.drawPixmap(r.topLeft(), natural); });
        x += 2 * 40 + 8;
        onBackground({x, y, 2 * size.width(), 2 * size.height()}, face,
                     [&](QRect r) { svg.render(&p, r); });
        x += 2 * 40 + 8;
        onBackground({x, y, 4 * size.width(), 4 * size.height()}, face, [&](QRect r) {
            QImage big =
                natural.toImage().scaled(r.size(), Qt::IgnoreAspectRatio, Qt::FastTransformation);
            p.drawImage(r.topLeft(), big);
        });
        x += 4 * 40 + 8;
        for (const QColor& c : others) {
            onBackground({x, y, size.width(), size.height()}, c,
                         [&](QRect r) { p.drawPixmap(r.topLeft(), natural); });
            x += 48;
        }
    }
    p.end();
    return sheet.save(QString::fromLocal8Bit(argv[1])) ? 0 : 1;
}
