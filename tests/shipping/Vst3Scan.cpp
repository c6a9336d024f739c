// A DAW's VST3 scan, through JUCE's own hosting: looks in JUCE's default VST3
// folders (optionally under a root prefix, for an install into a staging
// folder), lists every plug-in it finds there, and with --instantiate also
// creates and deletes one instance of each (which loads its binary).
//
// usage: vnx_vst3_scan [--root PREFIX] [--instantiate]
// Output: "folder <path>" per folder searched, "plugin <name>\t<file>" per
// plug-in found, "instance <name>" per instance created.

#include "support/NetworkGuard.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdio>
#include <cstring>

namespace
{
    juce::FileSearchPath defaultFolders (const juce::String& root)
    {
        juce::VST3PluginFormat format;
        const auto defaults = format.getDefaultLocationsToSearch();
        if (root.isEmpty())
            return defaults;

        juce::FileSearchPath rooted;
        for (int i = 0; i < defaults.getNumPaths(); ++i)
            rooted.add (juce::File (root + defaults.getRawString (i)));
        return rooted;
    }

    bool instantiate (juce::VST3PluginFormat& format, const juce::PluginDescription& description)
    {
        juce::String error;
        auto instance = format.createInstanceFromDescription (description, 48000.0, 512, error);
        if (instance == nullptr)
        {
            std::printf ("error %s: %s\n", description.fileOrIdentifier.toRawUTF8(), error.toRawUTF8());
            return false;
        }
        std::printf ("instance %s\n", instance->getName().toRawUTF8());
        return true;
    }
}

int main (int argc, char** argv)
{
    vnxtest::refuseUnlessNetworkIsolated (argv[0]);

    juce::String root;
    bool createInstances = false;
    for (int i = 1; i < argc; ++i)
    {
        if (std::strcmp (argv[i], "--root") == 0 && i + 1 < argc)
            root = argv[++i];
        else if (std::strcmp (argv[i], "--instantiate") == 0)
            createInstances = true;
        else
        {
            std::fprintf (stderr, "usage: %s [--root PREFIX] [--instantiate]\n", argv[0]);
            return 2;
        }
    }

    const juce::ScopedJuceInitialiser_GUI juce;
    juce::VST3PluginFormat format;
    const auto folders = defaultFolders (root);
    for (int i = 0; i < folders.getNumPaths(); ++i)
        std::printf ("folder %s\n", folders.getRawString (i).toRawUTF8());

    bool ok = true;
    for (const auto& file : format.searchPathsForPlugins (folders, true, false))
    {
        juce::OwnedArray<juce::PluginDescription> descriptions;
        format.findAllTypesForFile (descriptions, file);
        for (const auto* description : descriptions)
        {
            std::printf ("plugin %s\t%s\n", description->name.toRawUTF8(), file.toRawUTF8());
            if (createInstances)
                ok = instantiate (format, *description) && ok;
        }
    }

    std::fflush (stdout);
    return ok ? 0 : 1;
}
