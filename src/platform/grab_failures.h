// What the user reads when the screen could not be read: short texts, one per
// cause, each starting with the same sentence as every other failed grab.
#pragma once

#include <QString>

namespace platform::grab_failures {

inline QString failed(const char* why) {
    return QString::fromUtf8("画面を取り込めませんでした。") + QString::fromUtf8(why);
}

// The desktop has no screenshot portal (no service, or one without screenshots).
inline QString noPortal() {
    return failed("デスクトップのスクリーンショット機能 (ポータル) がありません。");
}
// The portal said no: the user refused, or the desktop forbids screenshots.
inline QString refused() {
    return failed("スクリーンショットが許可されませんでした。");
}
// The portal answered without a picture for a reason other than a refusal (KDE's
// portal answers so when its picture could not be made or written), also when
// asked once more.
inline QString notTaken() {
    return failed("デスクトップがスクリーンショットを撮れませんでした。");
}
// The portal's service did not answer the call at all.
inline QString noAnswer() {
    return failed("スクリーンショットの応答がありません。");
}
// The request was taken, but its answer did not come within the longest wait
// (a desktop that asks the user and cannot show the question never answers).
inline QString answerTooLate(int seconds) {
    return failed(
               "デスクトップが %1 秒待ってもスクリーンショットに応答しませんでした。"
               "許可を尋ねる画面が出ていたら、許可してからもう一度始めてください。")
        .arg(seconds);
}
// The user cancelled the wait for the desktop's answer.
inline QString cancelled() {
    return failed("待つのを中止しました。");
}
// The portal answered, but its picture cannot be read.
inline QString unreadable() {
    return failed("スクリーンショットの画像を読めません。");
}
// The picture is not the size of the screen.
inline QString wrongSize(int width, int height, int screenWidth, int screenHeight) {
    return failed("スクリーンショットの大きさ (%1×%2) が画面 (%3×%4) と違います。")
        .arg(width)
        .arg(height)
        .arg(screenWidth)
        .arg(screenHeight);
}
// The X server refused the read (X error code).
inline QString xError(int code) {
    return failed("X サーバーのエラーです (コード %1)。").arg(code);
}
// Nothing could read the screen at all.
inline QString unavailable() {
    return failed("画面を読む手段がありません。");
}

}  // namespace platform::grab_failures
