#include "AboutWindow.h"

std::unique_ptr<AboutWindow> AboutWindow::createForProcessor()
{
    return nullptr;
}

AboutWindow::AboutWindow()
    : DocumentWindow ("About", juce::Colour (0xff282828), juce::DocumentWindow::closeButton, false)
{
}

AboutWindow::~AboutWindow() = default;
