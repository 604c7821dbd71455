#include "ui/PlainText.h"

#include <QTextDocument>  // Qt::mightBeRichText

namespace vireo {

QString PlainToolTip(const QString& text) {
  // A tool tip has no text format of its own: it guesses from the text, as a label in AutoText.
  // Kept on its lines as a plain tool tip is: rich text would otherwise wrap, at a "/" as well.
  return Qt::mightBeRichText(text) ? QStringLiteral("<p style=\"white-space:pre\">") +
                                         text.toHtmlEscaped() + QStringLiteral("</p>")
                                   : text;
}

}  // namespace vireo
