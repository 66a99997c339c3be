// SPDX-License-Identifier: MIT
// The main window's log list: capped line model, row drawing and the feed.
#include "app/log_list.h"

#include <algorithm>
#include <thread>
#include <utility>

#include <QFontMetrics>
#include <QItemSelectionModel>
#include <QMetaObject>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>

namespace wb {

LogLineModel::LogLineModel(std::size_t capacity, QObject* parent)
    : QAbstractListModel(parent), m_capacity(capacity) {}

int LogLineModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(m_lines.size());
}

QVariant LogLineModel::data(const QModelIndex& index, int role) const {
  if (role != Qt::DisplayRole || !index.isValid() || index.row() >= rowCount()) return {};
  return m_lines[static_cast<std::size_t>(index.row())];
}

void LogLineModel::append(const QStringList& lines) {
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
    m_lines.push_back(lines[static_cast<qsizetype>(i)]);
  endInsertRows();
}

namespace {

// Characters that commonly stand around numbers in log lines.
constexpr char16_t kNumberNeighbours[] = u" :-./,()[]";

bool isDigit(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }

QString pairOf(QChar a, QChar b) { return QString(a) + b; }

bool besideNumber(QChar c) {
  if (isDigit(c) || c == QLatin1Char('\t')) return true;  // a TAB shows as blanks
  for (char16_t n : kNumberNeighbours)
    if (n != 0 && c == QChar(n)) return true;
  return false;
}

}  // namespace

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

int LineWidthCache::width(const QFont& font, const QFontMetrics& metrics, const QString& line) {
  if (!m_ready || font != m_font) reset(font);
  const QString key = keyOf(line);
  if (const auto found = m_widths.constFind(key); found != m_widths.constEnd()) return *found;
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
    painter->setPen(
        option.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text));
    painter->setFont(option.font);
    const QRect text = option.rect.adjusted(2, 0, 0, 0);
    painter->drawText(text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                      LogList::displayText(index.data().toString()));
    painter->restore();
  }

  QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
    return {m_list->scrollWidth(), LogList::kRowHeight};
  }

 private:
  LogList* m_list;
};

}  // namespace

namespace {

QString decodeUtf8(std::string_view line) {
  return QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size()));
}

}  // namespace

LogList::LogList(QWidget* parent)
    : QListView(parent),
      m_model(new LogLineModel(kMaxLines, this)),
      m_decode(decodeUtf8),
      m_inbox(new LogInbox([this](LogBatch& batch) { receive(batch); }, this)) {
  setModel(m_model);
  setItemDelegate(new LogRowDelegate(this));
  setUniformItemSizes(true);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
}

QString LogList::displayText(const QString& line) {
  QString shown = line;
  shown.replace(QLatin1Char('\t'), QLatin1String("  "));
  return shown;
}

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
  append(lines);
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

void LogList::takeBacklog() {
  if (m_backlog.batches.empty()) return;
  QStringList lines;
  lines.reserve(static_cast<qsizetype>(m_backlog.lines));
  std::size_t from = m_backlog.skip;
  for (const LogBatch& batch : m_backlog.batches) {
    for (std::size_t i = from; i < batch.ends.size(); ++i) lines.push_back(m_decode(batch.line(i)));
    from = 0;
  }
  m_backlog = {};
  append(lines);
}

void LogList::addLines(const QStringList& lines) {
  takeBacklog();
  append(lines);
}

void LogList::append(const QStringList& lines) {
  if (lines.isEmpty()) return;
  setUpdatesEnabled(false);
  m_model->append(lines);
  m_unmeasured = std::min(m_unmeasured + static_cast<int>(lines.size()), m_model->rowCount());
  const bool wider = isVisible() && measureNewLines();
  const QModelIndex last = m_model->index(m_model->rowCount() - 1);
  selectionModel()->setCurrentIndex(last, QItemSelectionModel::ClearAndSelect);
  if (wider) doItemsLayout();
  // A hidden list is scrolled to its newest line when it is shown.
  if (isVisible()) scrollTo(last);
  setUpdatesEnabled(true);
}

QString LogList::modelLine(int row) const {
  return m_model->data(m_model->index(row), Qt::DisplayRole).toString();
}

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

void LogList::showEvent(QShowEvent* event) {
  takeBacklog();
  QListView::showEvent(event);
  if (currentIndex().isValid()) scrollTo(currentIndex());
}

int LogList::lineCount() {
  takeBacklog();
  return m_model->rowCount();
}

QString LogList::line(int row) {
  takeBacklog();
  return modelLine(row);
}

}  // namespace wb
