#include "ui/StatusPanel.h"

#include <QFontMetrics>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionToolButton>
#include <algorithm>

#include "ui/MessageBox.h"
#include "ui/PlainText.h"

namespace vireo {

StatusPanel::StatusPanel(const QString& name, QWidget* parent) : QToolButton(parent) {
  setObjectName(name);
  setAutoRaise(true);
  setFocusPolicy(Qt::StrongFocus);
  setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  setIconSize(QSize(16, 16));
  // A tool button's width is fixed by default; a panel may shrink (minimumSizeHint).
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  connect(this, &QToolButton::clicked, this, [this] {
    ShowMessage(window(), BoxText(), PromptCaption(),
                Problem() ? MessageIcon::Error : MessageIcon::Information);
  });
}

QString StatusPanel::BoxText() const {
  return reason_.isEmpty() ? full_ : full_ + QStringLiteral("\n\n") + reason_;
}

QSize StatusPanel::SizeAround(int width) const {
  // The height as QToolButton measures itself; the width tighter than a tool button's, so that
  // the bar's room goes to the texts: the raised frame's few pixels a side, the icon only when
  // there is one.
  constexpr int kSide = 4;
  QStyleOptionToolButton option;
  initStyleOption(&option);
  const QFontMetrics metrics = fontMetrics();
  const int beside = icon().isNull() ? 0 : iconSize().width() + 4;
  const QSize contents(beside + width, std::max(iconSize().height(), metrics.height()));
  return {contents.width() + 2 * kSide,
          style()->sizeFromContents(QStyle::CT_ToolButton, &option, contents, this).height()};
}

namespace {

// Where a path's file name begins, after its last folder separator; 0 for a name alone.
qsizetype NameStart(const QString& path) {
  return std::max(path.lastIndexOf(u'/'), path.lastIndexOf(u'\\')) + 1;
}

// `text` shortened in the middle to `width` pixels, an ellipsis at least.
QString Elided(const QFontMetrics& metrics, const QString& text, int width) {
  const QString elided = metrics.elidedText(text, Qt::ElideMiddle, width);
  return elided.isEmpty() ? QStringLiteral(u"…") : elided;
}

}  // namespace

QSize StatusPanel::sizeHint() const { return SizeAround(fontMetrics().horizontalAdvance(full_)); }

QSize StatusPanel::minimumSizeHint() const {
  const QString after = state_.isEmpty() ? QString() : u' ' + state_;
  const QString narrowest = kept_ >= text_.size() ? full_ : text_.left(kept_) + u'…' + after;
  const QSize wanted = sizeHint();
  return {std::min(wanted.width(), SizeAround(fontMetrics().horizontalAdvance(narrowest)).width()),
          wanted.height()};
}

int StatusPanel::NeededWidth() const {
  const int narrowest = minimumSizeHint().width();
  if (shortening_ != Shortening::FoldersFirst || kept_ >= text_.size()) return narrowest;
  const QFontMetrics metrics = fontMetrics();
  const QString rest = text_.mid(kept_);
  const qsizetype name = NameStart(rest);
  const QString folders = name > 0 ? QStringLiteral(u"…") + rest.at(name - 1) : QString();
  const QString after = state_.isEmpty() ? QString() : u' ' + state_;
  // Beyond a bound a name is shortened too, so that one long name cannot take the bar.
  const int needed =
      std::min(metrics.horizontalAdvance(text_.left(kept_) + folders + rest.mid(name) + after),
               metrics.horizontalAdvance(text_.left(kept_) + folders + after) +
                   metrics.horizontalAdvance(QString(32, u'x')));
  return std::clamp(SizeAround(needed).width(), narrowest, sizeHint().width());
}

void StatusPanel::Show(const QString& text, const QString& reason, const QString& state,
                       qsizetype kept, Shortening shortening) {
  if (text == text_ && reason == reason_ && state == state_ && kept == kept_ &&
      shortening == shortening_)
    return;
  text_ = text;
  kept_ = kept;
  shortening_ = shortening;
  state_ = state;
  full_ = state.isEmpty() ? text : text + u' ' + state;
  reason_ = reason;
  setToolTip(PlainToolTip(reason.isEmpty() ? full_ : full_ + u'\n' + reason));
  setIcon(reason.isEmpty() ? QIcon() : style()->standardIcon(QStyle::SP_MessageBoxWarning));
  Elide();
  updateGeometry();
}

void StatusPanel::resizeEvent(QResizeEvent* event) {
  QToolButton::resizeEvent(event);
  Elide();
}

void StatusPanel::paintEvent(QPaintEvent* event) {
  QToolButton::paintEvent(event);
  // A thin line before every panel but the first keeps the texts apart in a tight row.
  if (x() <= 0) return;
  QPainter painter(this);
  painter.setPen(palette().color(QPalette::Mid));
  painter.drawLine(0, 3, 0, height() - 4);
}

QString StatusPanel::Fitted(int room) const {
  const QFontMetrics metrics = fontMetrics();
  if (kept_ >= text_.size() || metrics.horizontalAdvance(full_) <= room) return full_;
  const QString after = state_.isEmpty() ? QString() : u' ' + state_;
  const QString caption = text_.left(kept_);
  const QString rest = text_.mid(kept_);
  const int forRest = room - metrics.horizontalAdvance(caption + after);
  if (shortening_ == Shortening::Middle) return caption + Elided(metrics, rest, forRest) + after;
  // The folders go first, from their middle, so that the name IT looks for stays whole.
  const qsizetype name = NameStart(rest);
  if (name > 0) {
    const QString file = rest.mid(name - 1);  // with its separator
    if (metrics.horizontalAdvance(caption + u'…' + file + after) <= room) {
      const int forFolders = room - metrics.horizontalAdvance(caption + file + after);
      return caption + Elided(metrics, rest.left(name - 1), forFolders) + file + after;
    }
  }
  return caption + Elided(metrics, rest.mid(name), forRest) + after;
}

// The text shortened to the panel's width as the bar laid it out, the caption and the state word
// kept whole (the panel's minimum width holds them). A "&" is shown, not taken for a mnemonic.
void StatusPanel::Elide() {
  QString shown = Fitted(std::max(0, width() - SizeAround(0).width()));
  setText(shown.replace(u'&', QStringLiteral("&&")));
}

namespace {

// Raises every width toward its goal by equal parts of `room` while it lasts; returns what is
// left of it.
int Raise(std::vector<int>& widths, const std::vector<int>& goals, int room) {
  for (;;) {
    int below = 0;
    for (std::size_t i = 0; i < widths.size(); ++i) below += widths[i] < goals[i] ? 1 : 0;
    if (below == 0 || room <= 0) return room;
    const int part = std::max(1, room / below);
    for (std::size_t i = 0; i < widths.size() && room > 0; ++i) {
      const int added = std::min({part, goals[i] - widths[i], room});
      if (added <= 0) continue;
      widths[i] += added;
      room -= added;
    }
  }
}

}  // namespace

StatusPanelRow::StatusPanelRow(QWidget* parent) : QLayout(parent) {
  setContentsMargins(0, 0, 0, 0);
  setSpacing(2);
}

StatusPanelRow::~StatusPanelRow() {
  for (QLayoutItem* item : items_) delete item;
}

void StatusPanelRow::addItem(QLayoutItem* item) { items_.push_back(item); }

int StatusPanelRow::count() const { return static_cast<int>(items_.size()); }

QLayoutItem* StatusPanelRow::itemAt(int index) const {
  return index >= 0 && index < count() ? items_[static_cast<std::size_t>(index)] : nullptr;
}

QLayoutItem* StatusPanelRow::takeAt(int index) {
  if (index < 0 || index >= count()) return nullptr;
  QLayoutItem* const item = items_[static_cast<std::size_t>(index)];
  items_.erase(items_.begin() + index);
  return item;
}

std::vector<QLayoutItem*> StatusPanelRow::Shown() const {
  std::vector<QLayoutItem*> shown;
  for (QLayoutItem* item : items_)
    if (!item->isEmpty()) shown.push_back(item);
  return shown;
}

int StatusPanelRow::Gaps(std::size_t panels) const {
  return panels == 0 ? 0 : spacing() * static_cast<int>(panels - 1);
}

QSize StatusPanelRow::Around(int widths, const std::vector<QLayoutItem*>& shown) const {
  int height = 0;
  for (const QLayoutItem* item : shown) height = std::max(height, item->sizeHint().height());
  const QMargins margins = contentsMargins();
  return {widths + Gaps(shown.size()) + margins.left() + margins.right(),
          height + margins.top() + margins.bottom()};
}

QSize StatusPanelRow::sizeHint() const {
  const std::vector<QLayoutItem*> shown = Shown();
  int widths = 0;
  for (const QLayoutItem* item : shown) widths += item->sizeHint().width();
  return Around(widths, shown);
}

QSize StatusPanelRow::minimumSize() const {
  const std::vector<QLayoutItem*> shown = Shown();
  int widths = 0;
  for (const QLayoutItem* item : shown) widths += item->minimumSize().width();
  return Around(widths, shown);
}

void StatusPanelRow::setGeometry(const QRect& rect) {
  QLayout::setGeometry(rect);
  const std::vector<QLayoutItem*> shown = Shown();
  std::vector<int> widths, needed, widest;
  for (const QLayoutItem* item : shown) {
    const auto* panel = dynamic_cast<const StatusPanel*>(item->widget());
    widths.push_back(item->minimumSize().width());
    widest.push_back(std::max(widths.back(), item->sizeHint().width()));
    needed.push_back(panel != nullptr
                         ? std::clamp(panel->NeededWidth(), widths.back(), widest.back())
                         : widths.back());
  }
  const QRect area = rect.marginsRemoved(contentsMargins());
  int room = area.width() - Gaps(shown.size());
  for (const int width : widths) room -= width;
  Raise(widths, widest, Raise(widths, needed, room));
  int x = area.left();
  for (std::size_t i = 0; i < shown.size(); ++i) {
    shown[i]->setGeometry(QRect(x, area.top(), widths[i], area.height()));
    x += widths[i] + spacing();
  }
}

}  // namespace vireo
