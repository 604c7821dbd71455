#pragma once

// Texts from outside the program (a request's room key or card number, a guest's particulars, a
// device's or a library's message, a path) shown in a tool tip, a label or a box. Qt takes such
// a text for rich text when its first line looks like markup, and would then lay out whatever
// it names: `0101<img src="/dev/zero">` as a room key reads /dev/zero until memory runs out.
// Every such text is shown as it came: labels and boxes are Qt::PlainText, tool tips go through
// PlainToolTip.

#include <QString>

namespace vireo {

// `text` as a tool tip shows it as typed: unchanged when Qt would show it as plain text, else
// escaped inside markup of its own (its lines and blanks kept, no wrapping).
QString PlainToolTip(const QString& text);

}  // namespace vireo
