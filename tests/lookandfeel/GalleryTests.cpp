// Renders every control family under the look and feel into one PNG in the
// build folder, so that a person can look at the style.
#include "LookAndFeelGallery.h"
#include "LookAndFeelTestSupport.h"

#include <gtest/gtest.h>

#include <iostream>

#ifndef VNX_LOOKANDFEEL_GALLERY_PATH
 #error "The build names the gallery file with VNX_LOOKANDFEEL_GALLERY_PATH"
#endif

TEST (LookAndFeelGallery, WritesThePngOfEveryControlFamily)
{
    LookAndFeelGallery gallery;
    const auto image = gallery.renderToImage();

    // The accent blue of toggled buttons, tabs and menus, and the grey title-bar glyphs, are in it.
    EXPECT_GT (lftest::countPixels (image, [] (juce::Colour c) { return c == juce::Colour (0xff2d5bc1); }), 500);
    EXPECT_GT (lftest::countPixels (image, [] (juce::Colour c)
               { return lftest::channelDistance (c, juce::Colours::lightgrey) <= 8; }), 10);

    const juce::File file (VNX_LOOKANDFEEL_GALLERY_PATH);
    ASSERT_TRUE (file.getParentDirectory().createDirectory());
    file.deleteFile();

    {
        juce::FileOutputStream out (file);
        ASSERT_TRUE (out.openedOk()) << file.getFullPathName();
        ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (image, out));
    }

    const auto reloaded = juce::ImageFileFormat::loadFrom (file);
    ASSERT_TRUE (reloaded.isValid());
    EXPECT_EQ (reloaded.getBounds(), image.getBounds());
    std::cout << "Look-and-feel gallery: " << file.getFullPathName() << std::endl;
}
