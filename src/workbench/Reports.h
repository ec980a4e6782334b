#pragma once
// The printed sheets and lists: laid out with QPainter on A4 pages and shown
// in a preview from which the installer prints or exports a PDF.

namespace kpl27 {

class TDefDeviceWorkFrame;

// The two-page configuration sheet of the door station ("Print" on the
// NameList page): the pages are collected into the record first.
void ShowConfigurationSheet(TDefDeviceWorkFrame &frame);

}  // namespace kpl27
