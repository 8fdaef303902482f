/*
 * Turns the outcome of an AudioRecorder take into a title and a body in the current language and
 * hands them to the window's RecordingNotice. titleFor and textFor switch on the same status
 * values, and Status::none gives empty strings in both. show skips that case and marks every other
 * outcome except saved as a warning. formatDuration supplies the length kept when a full disk cut
 * a take short.
 */
#include "app/RecordingMessage.h"
#include "common/LanguageManager.h"

#include <juce_gui_basics/juce_gui_basics.h>

using Status = AudioRecorder::Take::Status;

juce::String RecordingMessage::formatDuration (double seconds)
{
    // Negative input is clamped to zero, so it reads "0.0 s" and never shows a negative count.
    seconds = juce::jmax (0.0, seconds);
    // Under a minute it shows one decimal: 45.0 gives "45.0 s".
    if (seconds < 60.0)
        return juce::String (seconds, 1) + " s";

    // From a minute on, the fraction is dropped. 3723.9 gives whole 3723, so h 1, m 2 and s 3,
    // shown as "1:02:03". 725 gives h 0, so the hour field is left out: "12:05".
    const auto whole = (juce::int64) seconds;
    const auto h = whole / 3600, m = (whole / 60) % 60, s = whole % 60;
    // Only minutes and seconds are padded to two digits; the leading field keeps its natural
    // width.
    const auto two = [] (juce::int64 v) { return juce::String (v).paddedLeft ('0', 2); };
    return h > 0 ? juce::String (h) + ":" + two (m) + ":" + two (s)
                 : juce::String (m) + ":" + two (s);
}

juce::String RecordingMessage::titleFor (const AudioRecorder::Take& take)
{
    switch (take.status)
    {
        case Status::saved:
            return LanguageManager::choose ("Grabación Guardada", "Recording Saved", "Gravação Salva");
        case Status::stoppedDiskFull:
            return LanguageManager::choose ("Grabación Interrumpida", "Recording Stopped", "Gravação Interrompida");
        case Status::notStartedDiskFull:
        // A take that never started gets the same title whether the disk was full or the file
        // could not be created; only textFor tells them apart.
        case Status::notStarted:
            return LanguageManager::choose ("Grabación No Iniciada", "Recording Not Started", "Gravação Não Iniciada");
        case Status::none:
            break;
    }
    return {};
}

juce::String RecordingMessage::textFor (const AudioRecorder::Take& take)
{
    const auto path = take.file.getFullPathName();
    const auto folder = take.file.getParentDirectory().getFullPathName();

    switch (take.status)
    {
        case Status::saved:
            return LanguageManager::choose ("Sesión de mezcla guardada con éxito en:\n\n",
                                            "Mix session successfully saved to:\n\n",
                                            "Mix session successfully saved to:\n\n")
                 + path
                 + LanguageManager::choose ("\n\nPuedes abrir la carpeta desde Preferencias > General.",
                                            "\n\nYou can open the folder from Preferences > General.",
                                            "\n\nVocê pode abrir a pasta em Preferências > Geral.");

        case Status::stoppedDiskFull:
        {
            // framesKept of zero or less means nothing was written, so only the folder is named.
            // Otherwise the kept length and the file path follow.
            if (take.framesKept <= 0)
                return LanguageManager::choose ("El disco está lleno: la grabación se detuvo y no se pudo guardar nada.\n\nCarpeta: ",
                                                "The disk is full: the recording stopped and nothing could be kept.\n\nFolder: ",
                                                "O disco está cheio: a gravação parou e nada pôde ser guardado.\n\nPasta: ")
                     + folder;

            const auto kept = formatDuration (take.secondsKept());
            return LanguageManager::choose ("El disco está lleno: la grabación se detuvo.\n\nSe guardaron los primeros ",
                                            "The disk is full: the recording stopped.\n\nThe first ",
                                            "O disco está cheio: a gravação parou.\n\nForam guardados os primeiros ")
                 + kept
                 + LanguageManager::choose (" en:\n\n", " were kept in:\n\n", " em:\n\n")
                 + path;
        }

        case Status::notStartedDiskFull:
            return LanguageManager::choose ("El disco está lleno: no se pudo iniciar la grabación.\n\nCarpeta: ",
                                            "The disk is full: the recording could not start.\n\nFolder: ",
                                            "O disco está cheio: não foi possível iniciar a gravação.\n\nPasta: ")
                 + folder;

        case Status::notStarted:
            return LanguageManager::choose ("No se pudo iniciar la grabación: no se pudo crear el archivo en:\n\n",
                                            "The recording could not start: the file could not be created in:\n\n",
                                            "Não foi possível iniciar a gravação: o arquivo não pôde ser criado em:\n\n")
                 + folder;

        case Status::none:
            break;
    }
    return {};
}

void RecordingMessage::show (const AudioRecorder::Take& take, RecordingNotice& notice)
{
    // A take with no outcome shows nothing and leaves any notice already showing untouched.
    if (take.status == Status::none)
        return;

    // Every status except saved is passed as a warning, which draws the border in the attention
    // colour.
    notice.show (titleFor (take), textFor (take), take.status != Status::saved);
}
