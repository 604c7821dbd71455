#include "ui/PlainText.h"

#include <QTextDocument>

namespace vireo {

QString PlainToolTip(const QString& text) {
  // A tool tip has no text format of its own: it guesses from the text, as a label in AutoText.
  return Qt::mightBeRichText(text) ? Qt::convertFromPlainText(text, Qt::WhiteSpacePre) : text;
}

}  // namespace vireo
