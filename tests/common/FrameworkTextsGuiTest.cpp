// The framework's own dialogs speak the program's language: the file and
// folder chooser and the audio device selector, built as the program builds
// them, show Spanish and Portuguese texts after a language change and their
// own English ones after a change back. Writes pictures of them (kept in
// DRAVIK_SNAPSHOT_DIR when it is set).
#include "common/FrameworkTexts.h"
#include "common/LanguageManager.h"
#include "common/SettingsFile.h"
#include "support/MessageLoop.h"
#include "ui/DefaultLookAndFeel.h"

#include <juce_audio_utils/juce_audio_utils.h>
#include <gtest/gtest.h>

namespace
{
    juce::File pictureFolder()
    {
        const auto dir = juce::SystemStats::getEnvironmentVariable ("DRAVIK_SNAPSHOT_DIR", {});
        auto folder = dir.isNotEmpty() ? juce::File (dir) : juce::File::getSpecialLocation (juce::File::tempDirectory);
        folder.createDirectory();
        return folder;
    }

    void writePicture (juce::Component& c, const juce::String& name)
    {
        // On the dark grey of the dialogs: the selector itself draws no
        // background, and its light texts vanish on a see-through picture.
        juce::Image image (juce::Image::RGB, c.getWidth(), c.getHeight(), true);
        {
            juce::Graphics g (image);
            g.fillAll (juce::Colours::darkgrey);
            g.drawImageAt (c.createComponentSnapshot (c.getLocalBounds()), 0, 0);
        }
        const auto file = pictureFolder().getChildFile (name + ".png");
        file.deleteFile();
        juce::FileOutputStream out (file);
        ASSERT_TRUE (out.openedOk());
        ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (image, out));
    }

    // Every text of the component's buttons and labels, its children's included.
    juce::StringArray textsOf (juce::Component& c)
    {
        juce::StringArray texts;
        if (auto* b = dynamic_cast<juce::Button*> (&c))
            texts.add (b->getButtonText());
        if (auto* l = dynamic_cast<juce::Label*> (&c))
            texts.add (l->getText());
        if (auto* box = dynamic_cast<juce::ComboBox*> (&c))
            texts.add (box->getText());
        for (auto* child : c.getChildren())
            texts.addArray (textsOf (*child));
        return texts;
    }

    struct Case
    {
        int preference;
        const char* code;
        std::vector<const char*> chooserTexts, selectorTexts;
    };
}

TEST (FrameworkTexts, TheChooserAndTheDeviceSelectorShowTheProgramsLanguage)
{
    const Case cases[] = {
        { 1, "es", { "Cancelar", "Abrir", "archivo:" }, { "Tipo de dispositivo de audio:" } },
        { 3, "pt", { "Cancelar", "Abrir", "arquivo:" }, { "Tipo de dispositivo de áudio:" } },
        { 2, "en", { "Cancel", "Open", "file:" }, { "Audio device type:" } },
    };

    juce::AudioDeviceManager devices;
    devices.initialise (0, 2, nullptr, true);
    // The look the main window installs for every window, these dialogs too.
    DefaultLookAndFeel look;

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.code);
        LanguageManager::getInstance().setLanguagePreference (c.preference);

        // The chooser as the sampler's pads and the library open it (the
        // framework's own dialog, not the system's).
        juce::FileBrowserComponent browser (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                                            juce::File::getSpecialLocation (juce::File::tempDirectory), nullptr, nullptr);
        juce::FileChooserDialogBox dialog (juce::String::fromUTF8 ("Elegir muestra"), {}, browser, false, juce::Colours::darkgrey);
        dialog.setSize (600, 400);
        runMessageLoopFor (50);
        const auto chooser = textsOf (dialog);
        for (auto* text : c.chooserTexts)
            EXPECT_TRUE (chooser.contains (juce::String::fromUTF8 (text))) << text << " in " << chooser.joinIntoString (" | ");
        // The file-name caption shows its whole word, not "arc...".
        for (auto* child : browser.getChildren())
            if (auto* caption = dynamic_cast<juce::Label*> (child); caption != nullptr && caption->getAttachedComponent() != nullptr)
            {
                const auto font = look.getLabelFont (*caption);
                const auto textWidth = font.getStringWidthFloat (caption->getText());
                EXPECT_GE ((float) caption->getWidth() - (float) look.getLabelBorderSize (*caption).getLeftAndRight(), textWidth)
                    << caption->getText().toStdString() << " in a caption of " << caption->getWidth() << " px";
            }
        writePicture (dialog, juce::String ("chooser-") + c.code);

        juce::AudioDeviceSelectorComponent selector (devices, 0, 0, 2, 2, false, false, true, false);
        selector.setSize (500, 400);
        runMessageLoopFor (50);
        const auto selectorTexts = textsOf (selector);
        for (auto* text : c.selectorTexts)
            EXPECT_TRUE (selectorTexts.contains (juce::String::fromUTF8 (text))) << text << " in " << selectorTexts.joinIntoString (" | ");
        writePicture (selector, juce::String ("device-selector-") + c.code);
    }
    devices.closeAudioDevice();
}

TEST (FrameworkTexts, EveryMappingIsReadBack)
{
    for (int language : { 0, 2 })
    {
        juce::LocalisedStrings mappings (FrameworkTexts::mappingsFor (language), false);
        EXPECT_EQ (mappings.translate ("Cancel"), "Cancelar");
        EXPECT_EQ (mappings.translate ("There's already a file called: FLNM"),
                   juce::String::fromUTF8 (language == 0 ? "Ya existe un archivo llamado: FLNM" : "Já existe um arquivo chamado: FLNM"));
        EXPECT_EQ (mappings.translate ("Resets the audio interface - sometimes needed after changing a device's properties in its custom control panel")
                       .startsWith ("Reinicia"), true);
    }
    EXPECT_TRUE (FrameworkTexts::mappingsFor (1).isEmpty());
}
