/*
 * Builds a JUCE LocalisedStrings mapping text from the table of framework texts below and installs
 * it as the current mappings. Each entry pairs an English key with its Spanish and Portuguese
 * forms. mappingsFor picks one column by language number, quotes both sides and writes one line
 * per entry; apply turns that text into the global translation. Only languages 0 (Spanish) and 2
 * (Portuguese) produce a text; any other number clears the mappings.
 */
#include "common/FrameworkTexts.h"

namespace
{
    // One row: the English text the framework asks to have translated, and its Spanish and
    // Portuguese forms as UTF-8 literals.
    struct Text
    {
        const char* en;
        const char* es;
        const char* pt;
    };

    // The texts the framework's choosers and device selector show. A message
    // box's "OK" stays as it is: the program's own boxes say "OK" in every
    // language.
    const Text texts[] = {
        { "Cancel", "Cancelar", "Cancelar" },
        { "Open", "Abrir", "Abrir" },
        { "Save", "Guardar", "Salvar" },
        { "Choose", "Elegir", "Escolher" },
        { "file:", "archivo:", "arquivo:" },
        { "folder:", "carpeta:", "pasta:" },
        { "Choose a new directory", "Elegir otra carpeta", "Escolher outra pasta" },
        { "Choose a new file", "Elegir otro archivo", "Escolher outro arquivo" },
        { "Go up to parent directory", "Subir a la carpeta superior", "Subir para a pasta superior" },
        { "New Folder", "Nueva carpeta", "Nova pasta" },
        { "Create Folder", "Crear carpeta", "Criar pasta" },
        { "Please enter the name for the folder", "Escribe el nombre de la carpeta", "Digite o nome da pasta" },
        { "Couldn't create the folder!", "¡No se pudo crear la carpeta!", "Não foi possível criar a pasta!" },
        { "File already exists", "El archivo ya existe", "O arquivo já existe" },
        { "There's already a file called: FLNM", "Ya existe un archivo llamado: FLNM", "Já existe um arquivo chamado: FLNM" },
        { "Are you sure you want to overwrite it?", "¿Seguro que quieres sobrescribirlo?", "Tem certeza de que deseja substituí-lo?" },
        { "Overwrite", "Sobrescribir", "Substituir" },
        { "Add a folder...", "Añadir una carpeta...", "Adicionar uma pasta..." },
        { "Change folder...", "Cambiar de carpeta...", "Mudar de pasta..." },
        { "(no recently selected files)", "(no hay archivos elegidos hace poco)", "(nenhum arquivo escolhido recentemente)" },
        { "Home folder", "Carpeta personal", "Pasta pessoal" },
        { "Desktop", "Escritorio", "Área de trabalho" },
        { "Documents", "Documentos", "Documentos" },
        { "Music", "Música", "Música" },
        { "Pictures", "Imágenes", "Imagens" },
        { "Hard Drive", "Disco duro", "Disco rígido" },
        { "CD/DVD drive", "Unidad de CD/DVD", "Unidade de CD/DVD" },
        { "Audio device type:", "Tipo de dispositivo de audio:", "Tipo de dispositivo de áudio:" },
        { "Device:", "Dispositivo:", "Dispositivo:" },
        { "Output:", "Salida:", "Saída:" },
        { "Input:", "Entrada:", "Entrada:" },
        { "Test", "Probar", "Testar" },
        { "Plays a test tone", "Reproduce un tono de prueba", "Toca um tom de teste" },
        { "Active output channels:", "Canales de salida activos:", "Canais de saída ativos:" },
        { "Active input channels:", "Canales de entrada activos:", "Canais de entrada ativos:" },
        { "(no audio output channels found)", "(no se encontraron canales de salida de audio)", "(nenhum canal de saída de áudio encontrado)" },
        { "(no audio input channels found)", "(no se encontraron canales de entrada de audio)", "(nenhum canal de entrada de áudio encontrado)" },
        { "Sample rate:", "Frecuencia de muestreo:", "Taxa de amostragem:" },
        { "Audio buffer size:", "Tamaño del buffer de audio:", "Tamanho do buffer de áudio:" },
        { "Control Panel", "Panel de control", "Painel de controle" },
        { "Opens the device's own control panel", "Abre el panel de control del dispositivo", "Abre o painel de controle do dispositivo" },
        { "Reset Device", "Reiniciar dispositivo", "Reiniciar dispositivo" },
        { "Resets the audio interface - sometimes needed after changing a device's properties in its custom control panel",
          "Reinicia la interfaz de audio: a veces hace falta tras cambiar sus propiedades en su propio panel de control",
          "Reinicia a interface de áudio: às vezes é necessário depois de mudar suas propriedades no próprio painel de controle" },
        { "Show advanced settings...", "Mostrar ajustes avanzados...", "Mostrar ajustes avançados..." },
        { "Active MIDI inputs:", "Entradas MIDI activas:", "Entradas MIDI ativas:" },
        { "No MIDI inputs available", "No hay entradas MIDI", "Nenhuma entrada MIDI disponível" },
        { "MIDI Output:", "Salida MIDI:", "Saída MIDI:" },
        { "Bluetooth MIDI", "MIDI por Bluetooth", "MIDI por Bluetooth" },
        { "Scan for bluetooth MIDI devices", "Buscar dispositivos MIDI por Bluetooth", "Procurar dispositivos MIDI por Bluetooth" },
        { "Error when trying to open audio device!", "¡Error al abrir el dispositivo de audio!", "Erro ao abrir o dispositivo de áudio!" },
        { "none", "ninguno", "nenhum" },
        { "change...", "cambiar...", "mudar..." },
    };

    // Wraps a text in double quotes for the mapping text, escaping backslashes before quotes; in
    // the other order, the backslash added before each quote would itself be doubled. Example: Say
    // "hi" becomes "Say \"hi\"".
    juce::String quoted (const juce::String& s)
    {
        return "\"" + s.replace ("\\", "\\\\").replace ("\"", "\\\"") + "\"";
    }
}

juce::String FrameworkTexts::mappingsFor (int language)
{
    // Any other number gives an empty text, which apply turns into no mappings, so the framework
    // shows its own English texts.
    if (language != 0 && language != 2)
        return {};

    juce::String file;
    // A LocalisedStrings text starts with "language:" and "countries:" lines; the countries line
    // lists codes separated by spaces, here "pt br" for Portuguese.
    file << "language: " << (language == 0 ? "Spanish" : "Portuguese") << "\n";
    file << "countries: " << (language == 0 ? "es" : "pt br") << "\n\n";
    // Each entry becomes a line such as "Cancel" = "Cancelar". The translations contain accented
    // letters, so they are read with fromUTF8; the English keys are plain ASCII.
    for (const auto& t : texts)
        file << quoted (t.en) << " = " << quoted (juce::String::fromUTF8 (language == 0 ? t.es : t.pt)) << "\n";
    return file;
}

void FrameworkTexts::apply (int language)
{
    // The text is rebuilt from the table on each call, so applying the same language twice
    // installs identical mappings.
    const auto file = mappingsFor (language);
    // Keys are matched case-sensitively (false). setCurrentMappings takes ownership of the new
    // object and deletes the previous one; nullptr removes all mappings.
    juce::LocalisedStrings::setCurrentMappings (file.isEmpty() ? nullptr : new juce::LocalisedStrings (file, false));
}
