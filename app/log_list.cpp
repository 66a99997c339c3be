// SPDX-License-Identifier: MIT
// The main window's log list: capped line model, row drawing, the feed,
// selection, copying, clearing and keeping to the end.
#include "app/log_list.h"

#include <algorithm>
#include <thread>
#include <utility>

#include <QClipboard>
#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMenu>
#include <QMetaObject>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>

namespace wb {

// The capacity bounds the stored lines: append drops the oldest rows to stay within it, and a
// capacity of zero makes append do nothing.
LogLineModel::LogLineModel(std::size_t capacity, QObject* parent)
    : QAbstractListModel(parent), m_capacity(capacity) {}

// A flat list: only the invisible root has rows, so any valid parent reports none.
int LogLineModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(m_lines.size());
}

QVariant LogLineModel::data(const QModelIndex& index, int role) const {
  // Invalid indexes and rows past the stored lines give an empty QVariant.
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const Line& line = m_lines[static_cast<std::size_t>(index.row())];
  switch (role) {
    case Qt::DisplayRole: return line.text;
    case kImportantRole: return line.important;
    // Only important lines get a colour, and only while m_importantColor is valid; every other
    // line takes the palette's text colour in the delegate.
    case Qt::ForegroundRole:
      if (line.important && m_importantColor.isValid()) return m_importantColor;
      return {};
    default: return {};
  }
}

// Dark red on light bases (lightness 128 and up), light red on dark ones, so important lines stay
// readable under either palette.
QColor LogLineModel::importantColor(const QColor& base) {
  return base.lightness() >= 128 ? QColor(0xB3, 0x26, 0x1E) : QColor(0xFF, 0x8A, 0x80);
}

void LogLineModel::clear() {
  beginResetModel();
  m_lines.clear();
  endResetModel();
}

// Example with capacity 5, 4 lines stored and a batch of 7: incoming is 5 and skip is 2, so the
// first 2 batch lines are never stored. The total of 9 gives drop 4, so all old rows go. Rows are
// removed before the insert, so the view never sees more than capacity rows.
void LogLineModel::append(const QStringList& lines, const std::vector<bool>& important) {
  if (lines.isEmpty() || m_capacity == 0) return;
  // Only the newest `capacity` lines of a large batch can survive.
  const std::size_t incoming = std::min<std::size_t>(lines.size(), m_capacity);
  const std::size_t skip = static_cast<std::size_t>(lines.size()) - incoming;
  const std::size_t total = m_lines.size() + incoming;
  if (total > m_capacity) {
    const std::size_t drop = total - m_capacity;
    beginRemoveRows({}, 0, static_cast<int>(drop) - 1);
    m_lines.erase(m_lines.begin(), m_lines.begin() + static_cast<std::ptrdiff_t>(drop));
    endRemoveRows();
  }
  const int first = static_cast<int>(m_lines.size());
  beginInsertRows({}, first, first + static_cast<int>(incoming) - 1);
  for (std::size_t i = skip; i < static_cast<std::size_t>(lines.size()); ++i)
    m_lines.push_back({lines[static_cast<qsizetype>(i)], i < important.size() && important[i]});
  endInsertRows();
}

namespace {

// Characters that commonly stand around numbers in log lines.
constexpr char16_t kNumberNeighbours[] = u" :-./,()[]";

bool isDigit(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }

QString pairOf(QChar a, QChar b) { return QString(a) + b; }

// Digits, TAB and the neighbour characters count as the surroundings of a number; the n != 0 test
// skips the array's terminating zero.
bool besideNumber(QChar c) {
  if (isDigit(c) || c == QLatin1Char('\t')) return true;  // a TAB shows as blanks
  for (char16_t n : kNumberNeighbours)
    if (n != 0 && c == QChar(n)) return true;
  return false;
}

}  // namespace

// m_digitsUniform stays true only if every digit is as wide as '0', every digit pair is twice
// that, and every digit beside every neighbour character measures exactly the sum of the two
// widths. Only then can keyOf swap digits without changing a line's width.
void LineWidthCache::reset(const QFont& font) {
  m_font = font;
  m_ready = true;
  m_widths.clear();
  // Exact advances (fixed point underneath), so equal sums are equal widths.
  const QFontMetricsF metrics(font);
  const qreal digit = metrics.horizontalAdvance(QLatin1Char('0'));
  m_digitsUniform = true;
  for (char16_t d = u'0'; d <= u'9' && m_digitsUniform; ++d) {
    const QChar dc(d);
    m_digitsUniform = metrics.horizontalAdvance(QString(dc)) == digit;
    for (char16_t n = u'0'; n <= u'9' && m_digitsUniform; ++n) {
      const QString pair = pairOf(dc, QChar(n));
      m_digitsUniform = metrics.horizontalAdvance(pair) == 2 * digit;
    }
    for (char16_t n : kNumberNeighbours) {
      if (n == 0 || !m_digitsUniform) break;
      const qreal other = metrics.horizontalAdvance(QString(QChar(n)));
      m_digitsUniform = metrics.horizontalAdvance(pairOf(dc, QChar(n))) == digit + other &&
                        metrics.horizontalAdvance(pairOf(QChar(n), dc)) == digit + other;
    }
  }
}

// Digits with number surroundings on both sides become '0', so "12:34 [7]" and "09:58 [3]" share
// the key "00:00 [0]" and one measurement. In "x12", the '1' sits beside a letter and stays,
// giving "x10".
QString LineWidthCache::keyOf(const QString& text) const {
  QString key = text;
  if (!m_digitsUniform) return key;
  const qsizetype size = key.size();
  for (qsizetype i = 0; i < size; ++i) {
    if (!isDigit(text[i])) continue;
    const bool before = i == 0 || besideNumber(text[i - 1]);
    const bool after = i + 1 == size || besideNumber(text[i + 1]);
    if (before && after) key[i] = QLatin1Char('0');
  }
  return key;
}

// The cache is rebuilt on first use and whenever the font changes. It measures the displayed form
// (TABs expanded), so the width matches what paint draws.
int LineWidthCache::width(const QFont& font, const QFontMetrics& metrics, const QString& line) {
  if (!m_ready || font != m_font) reset(font);
  const QString key = keyOf(line);
  if (const auto found = m_widths.constFind(key); found != m_widths.constEnd()) return *found;
  // When kMaxEntries is reached the whole cache is emptied rather than one entry evicted, which
  // bounds its memory.
  if (m_widths.size() >= kMaxEntries) m_widths.clear();
  const int measured = metrics.horizontalAdvance(LogList::displayText(line));
  m_widths.insert(key, measured);
  return measured;
}

namespace {

// Draws a row as a plain list box would: selection colours, the text 2 pixels
// from the left, vertically centred, one line. Every row reports the list's
// scroll extent as its width so the horizontal scroll range follows it.
class LogRowDelegate : public QStyledItemDelegate {
 public:
  explicit LogRowDelegate(LogList* list) : QStyledItemDelegate(list), m_list(list) {}

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    const bool selected = option.state & QStyle::State_Selected;
    const QPalette::ColorGroup group =
        (option.state & QStyle::State_Active) ? QPalette::Active : QPalette::Inactive;
    painter->save();
    if (selected) painter->fillRect(option.rect, option.palette.brush(group, QPalette::Highlight));
    // The model's own colour (the red of important lines) is used only for unselected rows; a
    // selected row always takes the palette's highlighted-text colour, and rows with no colour of
    // their own take the plain text colour.
    const QVariant own = index.data(Qt::ForegroundRole);
    painter->setPen(selected        ? option.palette.color(group, QPalette::HighlightedText)
                    : own.isValid() ? own.value<QColor>()
                                    : option.palette.color(group, QPalette::Text));
    painter->setFont(option.font);
    const QRect text = option.rect.adjusted(2, 0, 0, 0);
    painter->drawText(text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                      LogList::displayText(index.data().toString()));
    painter->restore();
  }

  // Every row is as wide as the widest measured line, so the horizontal scroll range covers it.
  // With uniform item sizes set in LogList's constructor, one row's hint serves for all.
  QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
    return {m_list->scrollWidth(), LogList::kRowHeight};
  }

 private:
  LogList* m_list;
};

}  // namespace

namespace {

// The default decoder stored in m_decode: a line's bytes read as UTF-8.
QString decodeUtf8(std::string_view line) {
  return QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size()));
}

}  // namespace

// The inbox calls receive on this thread with each batch of posted lines.
LogList::LogList(QWidget* parent)
    : QListView(parent),
      m_model(new LogLineModel(kMaxLines, this)),
      m_decode(decodeUtf8),
      m_inbox(new LogInbox([this](LogBatch& batch) { receive(batch); }, this)) {
  setModel(m_model);
  setItemDelegate(new LogRowDelegate(this));
  setUniformItemSizes(true);
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  // A view at its end stays there whatever changes its range (a resize, a
  // restore, new lines); scrolling away from the end lets it go.
  QScrollBar* bar = verticalScrollBar();
  // Any move of the bar records whether the view now sits at its maximum, which starts or ends
  // sticking to the bottom.
  connect(bar, &QScrollBar::valueChanged, this,
          [this](int value) { m_stickToBottom = value >= verticalScrollBar()->maximum(); });
  connect(bar, &QScrollBar::rangeChanged, this, [this](int, int maximum) {
    if (m_stickToBottom) verticalScrollBar()->setValue(maximum);
  });
  followPalette();
}

// A TAB becomes two blanks. Drawing and width measuring both use this form, so they agree.
QString LogList::displayText(const QString& line) {
  QString shown = line;
  shown.replace(QLatin1Char('\t'), QLatin1String("  "));
  return shown;
}

// While hidden, batches are kept undecoded. Once visible, the backlog is appended before the new
// batch, so the lines keep their order.
void LogList::receive(LogBatch& batch) {
  if (!isVisible()) {
    // Nobody sees them: keep the batch as it came, in the system's text.
    keepHidden(std::move(batch));
    return;
  }
  takeBacklog();
  QStringList lines;
  lines.reserve(static_cast<qsizetype>(batch.size()));
  for (std::size_t i = 0; i < batch.size(); ++i) lines.push_back(m_decode(batch.line(i)));
  append(lines, batch.important);
}

void LogList::keepHidden(LogBatch batch) {
  m_backlog.lines += batch.ends.size();
  m_backlog.batches.push_back(std::move(batch));
  // Only the newest kMaxLines count: whole batches go first, then the
  // oldest lines of the oldest batch are skipped.
  while (m_backlog.lines > kMaxLines) {
    LogBatch& oldest = m_backlog.batches.front();
    const std::size_t kept = oldest.ends.size() - m_backlog.skip;
    const std::size_t excess = m_backlog.lines - kMaxLines;
    if (excess < kept) {
      m_backlog.skip += excess;
      m_backlog.lines -= excess;
      break;
    }
    m_backlog.lines -= kept;
    m_backlog.skip = 0;
    m_inbox->recycle(std::move(oldest));
    m_backlog.batches.pop_front();
  }
}

// Decodes the hidden lines in order, skipping the first `skip` lines of the front batch only. The
// backlog is emptied before append, and callers take it before reading or changing the model, so
// hidden lines never land after newer ones.
void LogList::takeBacklog() {
  if (m_backlog.batches.empty()) return;
  QStringList lines;
  std::vector<bool> important;
  lines.reserve(static_cast<qsizetype>(m_backlog.lines));
  important.reserve(m_backlog.lines);
  std::size_t from = m_backlog.skip;
  for (const LogBatch& batch : m_backlog.batches) {
    for (std::size_t i = from; i < batch.ends.size(); ++i) {
      lines.push_back(m_decode(batch.line(i)));
      important.push_back(batch.important[i]);
    }
    from = 0;
  }
  m_backlog = {};
  append(lines, important);
}

// Lines from the window itself; the one flag marks each of them.
void LogList::addLines(const QStringList& lines, bool important) {
  takeBacklog();
  append(lines, std::vector<bool>(static_cast<std::size_t>(lines.size()), important));
}

// No selection, or just the last row, is treated as following the feed, so it moves to the newest
// line; any other selection is left as the user made it.
bool LogList::ownSelection() const {
  const QModelIndexList selected = selectionModel()->selectedIndexes();
  return selected.isEmpty() ||
         (selected.size() == 1 && selected.front().row() == m_model->rowCount() - 1);
}

// Updates are off while rows, selection and scroll change, so the list repaints once. m_unmeasured
// is capped at the row count because trimmed rows leave: 3 pending plus 5 new in a 6-row model
// gives 6. A full layout runs only when the widest line grew.
void LogList::append(const QStringList& lines, const std::vector<bool>& important) {
  if (lines.isEmpty()) return;
  const bool follow = ownSelection();
  setUpdatesEnabled(false);
  m_model->append(lines, important);
  m_unmeasured = std::min(m_unmeasured + static_cast<int>(lines.size()), m_model->rowCount());
  const bool wider = isVisible() && measureNewLines();
  const QModelIndex last = m_model->index(m_model->rowCount() - 1);
  if (follow) selectionModel()->setCurrentIndex(last, QItemSelectionModel::ClearAndSelect);
  if (wider) doItemsLayout();
  // A hidden list is scrolled to its newest line when it is shown.
  if (isVisible() && (follow || m_stickToBottom)) scrollTo(last);
  setUpdatesEnabled(true);
}

QString LogList::modelLine(int row) const {
  return m_model->data(m_model->index(row), Qt::DisplayRole).toString();
}

// Measures only the newest m_unmeasured rows. The scroll width only grows, until clearLines resets
// it.
bool LogList::measureNewLines() const {
  if (m_unmeasured == 0) return false;
  const QFont listFont = font();
  const QFontMetrics metrics(listFont);
  int widest = m_scrollWidth;
  const int rows = m_model->rowCount();
  for (int row = rows - m_unmeasured; row < rows; ++row)
    widest = std::max(widest, m_widths.width(listFont, metrics, modelLine(row)) + kExtentMargin);
  m_unmeasured = 0;
  const bool wider = widest > m_scrollWidth;
  m_scrollWidth = widest;
  return wider;
}

int LogList::scrollWidth() const {
  measureNewLines();
  return m_scrollWidth;
}

// The sticking flag is read before the backlog and the base show change the scroll range, since
// the valueChanged handler could clear it first.
void LogList::showEvent(QShowEvent* event) {
  const bool stick = m_stickToBottom;
  takeBacklog();
  QListView::showEvent(event);
  if (stick)
    scrollToEnd();
  else if (currentIndex().isValid())
    scrollTo(currentIndex());
}

// Read before the resize, which can leave the value below the new maximum and clear the flag
// through valueChanged.
void LogList::resizeEvent(QResizeEvent* event) {
  const bool stick = m_stickToBottom;
  QListView::resizeEvent(event);
  if (stick) scrollToEnd();
}

// A pending layout is run first so the maximum counts every current row.
void LogList::scrollToEnd() {
  executeDelayedItemsLayout();
  QScrollBar* bar = verticalScrollBar();
  bar->setValue(bar->maximum());
  m_stickToBottom = true;
}

// Passes the base colour to the model. The fixed greys of the scroll-bar palette keep the thumb
// visible against the list and the window.
void LogList::followPalette() {
  m_model->setBase(palette().color(QPalette::Base));
  // The scroll bars' thumb in a grey that stands out from the face and the
  // list, whatever colours the form gives them.
  for (QScrollBar* bar : {verticalScrollBar(), horizontalScrollBar()}) {
    QPalette p = bar->palette();
    p.setColor(QPalette::Button, QColor(0xB8, 0xBF, 0xC8));
    p.setColor(QPalette::Window, QColor(0xB0, 0xB6, 0xBE));
    bar->setPalette(p);
  }
  viewport()->update();
}

// Later palette changes pass the new base colour to the model; the scroll-bar greys are set only
// in followPalette.
void LogList::changeEvent(QEvent* event) {
  QListView::changeEvent(event);
  if (event->type() == QEvent::PaletteChange) m_model->setBase(palette().color(QPalette::Base));
}

// The Copy shortcut copies the selected lines as text instead of going to the view's own handling.
void LogList::keyPressEvent(QKeyEvent* event) {
  if (event->matches(QKeySequence::Copy)) {
    copySelection();
    event->accept();
    return;
  }
  QListView::keyPressEvent(event);
}

// Each row ends with "\n", the last one too.
QString LogList::textOfRows(const std::vector<int>& rows) const {
  QString text;
  for (int row : rows) text += modelLine(row) + QLatin1Char('\n');
  return text;
}

// selectedIndexes comes in selection order; sorting puts the copied lines in list order.
QString LogList::selectedText() {
  takeBacklog();
  std::vector<int> rows;
  for (const QModelIndex& index : selectionModel()->selectedIndexes()) rows.push_back(index.row());
  std::sort(rows.begin(), rows.end());
  return textOfRows(rows);
}

QString LogList::allText() {
  takeBacklog();
  std::vector<int> rows(static_cast<std::size_t>(m_model->rowCount()));
  for (std::size_t i = 0; i < rows.size(); ++i) rows[i] = static_cast<int>(i);
  return textOfRows(rows);
}

// Empty text leaves the clipboard as it was.
void LogList::setClipboardText(const QString& text) {
  if (!text.isEmpty()) QGuiApplication::clipboard()->setText(text);
}

void LogList::copySelection() { setClipboardText(selectedText()); }

void LogList::copyAll() { setClipboardText(allText()); }

// Also drops the hidden backlog and resets the scroll width, so the horizontal range shrinks, and
// the view sticks to the bottom again.
void LogList::clearLines() {
  m_backlog = {};
  m_model->clear();
  m_unmeasured = 0;
  m_scrollWidth = 0;
  m_stickToBottom = true;
  doItemsLayout();
}

// The backlog is taken first so the enabled states count lines that arrived while hidden. The
// log-folder action appears only when m_openLogFolder is set, and is checked again when triggered.
QMenu* LogList::createContextMenu() {
  takeBacklog();
  auto* menu = new QMenu(this);
  const bool any = m_model->rowCount() > 0;
  QAction* copy = menu->addAction(QStringLiteral("复制"), this, [this] { copySelection(); });
  copy->setObjectName(QStringLiteral("acLogCopy"));
  copy->setShortcut(QKeySequence::Copy);
  copy->setEnabled(selectionModel()->hasSelection());
  QAction* copyAll = menu->addAction(QStringLiteral("全部复制"), this, [this] { this->copyAll(); });
  copyAll->setObjectName(QStringLiteral("acLogCopyAll"));
  copyAll->setEnabled(any);
  QAction* clear = menu->addAction(QStringLiteral("清除"), this, [this] { clearLines(); });
  clear->setObjectName(QStringLiteral("acLogClear"));
  clear->setEnabled(any);
  if (m_openLogFolder) {
    menu->addSeparator();
    QAction* folder = menu->addAction(QStringLiteral("打开日志目录"), this, [this] {
      if (m_openLogFolder) m_openLogFolder();
    });
    folder->setObjectName(QStringLiteral("acLogOpenFolder"));
  }
  return menu;
}

// The menu deletes itself once closed; popup does not wait for a choice.
void LogList::contextMenuEvent(QContextMenuEvent* event) {
  QMenu* menu = createContextMenu();
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->popup(event->globalPos());
  event->accept();
}

// Lines kept while hidden are taken in first, so the count includes them.
int LogList::lineCount() {
  takeBacklog();
  return m_model->rowCount();
}

// As in lineCount, row numbers count the hidden lines too.
QString LogList::line(int row) {
  takeBacklog();
  return modelLine(row);
}

}  // namespace wb
