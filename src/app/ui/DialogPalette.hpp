#pragma once

// The colours of Qt's own dialogs drawn in the window (the folder chooser), in the
// scheme in force. Such a dialog opens with the style's fixed light colours and
// takes the application's palette only when it changes, so that it showed light in
// a dark window and, after a switch, the application's white selected text on its
// pale selected row. The palette here is set on the dialog itself, whole: a
// selected row reads its text on a light tint of the selection colour, and the
// separators of its path bar stand out from its header.

class QObject;

namespace sorvel {

struct Theme;

// Sets every role of the popup's palette for `theme`.
void applyDialogPalette(QObject& popup, const Theme& theme);

} // namespace sorvel
