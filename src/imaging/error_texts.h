// Every message that the program shows the user when an operation fails.
// Kept together so that the wording stays consistent and is easy to review.
#pragma once

#include <stdexcept>
#include <string>

namespace imaging {

namespace texts {
inline constexpr const char* kDivisionByZero =
    "拡大縮小できません: 幅または高さが 0 です (0 による除算)。";
inline constexpr const char* kInvalidOperation = "拡大縮小できません: 元の画像も空です (0 / 0)。";
inline constexpr const char* kEmptySource = "画像が空のため処理できません。";
inline constexpr const char* kRasterTooLarge = "画像が大きすぎるため作成できません。";
inline constexpr const char* kOutOfMemory = "メモリが不足しているため画像を作成できません。";
inline constexpr const char* kNegativeSize = "画像の大きさが負の値です。";
inline constexpr const char* kBadAngle = "回転角度が大きすぎるか、数値ではありません。";
inline constexpr const char* kGrabFailed = "画面を取り込めませんでした。";
inline constexpr const char* kFileNotWritten = "ファイルを保存できませんでした。";
// A name whose ending says no type that can be written.
inline constexpr const char* kUnknownPictureType =
    "この種類のファイルには保存できません。\n保存できるのは .jpg .jpeg .bmp .png です。";
inline constexpr const char* kNotAReduction = "縮小できません: 縮小先が元の画像より大きいです。";
inline constexpr const char* kFactorTooLarge = "倍率が大きすぎるため拡大縮小できません。";
inline constexpr const char* kClipboardUnavailable = "クリップボードを使えません。";
inline constexpr const char* kUnknownError = "予期しないエラーが発生しました。";
// The title of the message box that reports an error.
inline constexpr const char* kErrorTitle = "エラー";
}  // namespace texts

// An operation on pictures failed; what() is a user-facing text from texts::.
class Error : public std::runtime_error {
  public:
    explicit Error(const char* text) : std::runtime_error(text) {}
    explicit Error(const std::string& text) : std::runtime_error(text) {}
};

}  // namespace imaging
