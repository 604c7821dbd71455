#pragma once

// The program's pictures, drawn at run time so that no picture file ships with it. They need a
// QGuiApplication; main thread only.

#include <QIcon>
#include <QPixmap>

namespace vireo {

// The tool and menu images: 0 options, 1 password change, 2 about, 3 exit; an empty icon for
// any other index.
QIcon ActionImage(int index);
QIcon ProgramIcon();
// Beside the About box's labels: 132 by 238.
QPixmap AboutPicture();
// The password prompt's padlock and the password change's key, `size` pixels square.
QPixmap LockPicture(int size);
QPixmap KeyPicture(int size);
// Glyphs of the OK and Cancel buttons.
QIcon OkGlyph();
QIcon CancelGlyph();

}  // namespace vireo
