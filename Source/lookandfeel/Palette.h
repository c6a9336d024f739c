#pragma once

#include <juce_graphics/juce_graphics.h>

/** The colours that the editor, the About window and the look and feel
    share, so that the plug-in's windows and controls stay one look. */
namespace Palette
{
    /** Behind everything: the editor, the About window and its content. */
    inline constexpr juce::uint32 windowBackground = 0xff282828;
    /** The one accent: pressed buttons, a highlighted menu item, the front tab. */
    inline constexpr juce::uint32 accentBlue = 0xff2d5bc1;
    /** Dark bands and tabs drawn on the background. */
    inline constexpr juce::uint32 darkPanel = 0xff323232;
    /** Menus: a translucent dark grey, and their light text. */
    inline constexpr juce::uint32 menuBackground = 0xe6353535;
    inline constexpr juce::uint32 menuText = 0xffdcdcdc;
}
