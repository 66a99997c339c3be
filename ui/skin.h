// SPDX-License-Identifier: MIT
// The process-wide skin: the caption, button and border bitmaps and the
// metrics and colours every skinned form reads, loaded once from the
// program's resources.
#pragma once

#include <QColor>
#include <QPoint>
#include <QIcon>
#include <QPixmap>
#include <QString>
#include <QStringList>

class QPainter;

namespace wb {

// Bitmaps and lengths of the skin. Lengths are (logical) pixels; each
// bitmap may come with a twice as large drawing of itself ("...2x", null
// when the resources have none) for displays with a device pixel ratio
// above 1.
struct SkinMetrics {
  QPixmap CaptionBar;  // left part, middle tile, right part
  int CaptionLeftWidth = 0;
  int CaptionRightWidth = 0;
  int CaptionTileWidth = 0;
  int CaptionHeight = 0;
  QPixmap ButtonStrip;  // close, restore, maximise, minimise
  int ButtonWidth = 0;
  int ButtonHeight = 0;
  int CaptionTextTop = 0;
  QColor CaptionTextColor;
  QPixmap BorderStrip;  // left edge, bottom-left, bottom edge, right edge, bottom-right
  int BorderPartWidth = 0;
  int BorderPartHeight = 0;
  QColor FormColor;
  QColor FormFontColor;
  QPixmap CaptionBar2x;
  QPixmap ButtonStrip2x;
  QPixmap BorderStrip2x;
};

// Draws piece `sourceX`..`sourceX + pieceWidth` (logical pixels, at the
// bitmap's full height) of `bitmap` at `dest`, unscaled in logical pixels.
// On a device with a pixel ratio above 1 the piece comes from `bitmap2x`
// when there is one, so it stays sharp. GUI thread.
void drawSkinPiece(QPainter& painter, const QPixmap& bitmap, const QPixmap& bitmap2x, int sourceX,
                   int pieceWidth, const QPoint& dest);

// Piece numbers inside the button and border strips.
enum class ButtonPiece { Close = 0, Restore = 1, Maximize = 2, Minimize = 3 };
enum class BorderPiece { Left = 0, BottomLeft = 1, Bottom = 2, Right = 3, BottomRight = 4 };

// The marker that string entry 1300 must hold for the skin to be on.
inline constexpr const char* kSkinMarker = "QVSkin.Flat";

// True when one of args (after the program path) is "-NoSkin" or "/NoSkin",
// in any letter case.
bool hasNoSkinSwitch(const QStringList& args);

// Reads an integer string entry: decimal, or hexadecimal after a leading
// "$". Returns 0 for text that is neither.
int parseSkinInteger(const QString& text);

// A colour stored as 0x00BBGGRR.
QColor colorFromBgr(unsigned value);

// Entry `id` of the program's string table, or an empty text when absent.
QString loadResourceString(int id);

// A skin as loaded: `metrics` are valid only when `enabled`.
struct LoadedSkin {
  bool enabled = false;
  SkinMetrics metrics;
};
// Loads the skin for a process started with `args`: disabled, with no
// bitmap loaded, when entry 1300 does not hold the marker or the NoSkin
// switch is given. GUI thread; needs a QGuiApplication.
LoadedSkin loadSkin(const QStringList& args);

// Whether the skin is on for this process; decided at the first call from
// QCoreApplication::arguments() and fixed afterwards. GUI thread.
bool skinEnabled();
// The process-wide metrics; valid only when skinEnabled(). GUI thread.
const SkinMetrics& skinMetrics();

// Replaces the process-wide skin (tests only) with `skin`, which must
// outlive its use; null restores the process's own skin.
void overrideSkinForTests(const LoadedSkin* skin);

// Registers the program's Qt resources (bitmaps, glyphs, string table,
// icon); safe to call any number of times.
void initResources();

// The program icon "MainIcon": drawn from its SVG at any size when the
// SVG icon engine is there, else from the bitmaps it ships in.
QIcon mainIcon();
// The icon greyed out (the same shapes without colour), for a stopped
// service.
QIcon greyedIcon(const QIcon& icon);

}  // namespace wb
