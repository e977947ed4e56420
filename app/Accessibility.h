#pragma once

class QWidget;

// What screen readers are told about the main window beyond Qt's own accessibility interfaces. Marks are
// read when an interface is first made for a widget, so they are set while the window is built.
namespace Accessibility {

// The window reports itself as a window. Qt describes a plain top-level widget as a client area, which
// the desktop's accessibility bridge shows as a filler rather than as the application's window.
void markAsWindow(QWidget* window);

// A frame without a title reports no name. Qt's default borrows the title of the frame around it, so the
// inner frame would be announced as a second "Save Option".
void markUntitled(QWidget* frame);

} // namespace Accessibility
