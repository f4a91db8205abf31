// An application's settings kept in a blob through the C++ header: built by
// path, changed in place with set, read back by type with defaults for what
// is missing, saved as text and as a binary stream, and loaded again from
// both files. Numbers are stored in network byte order, as in
// examples/sample.txt, so the files read the same on every machine. Each save
// goes through the library's safe save: a failed save keeps the old file.
// An optional argument names the directory for the files (by default the
// current one); they stay there afterwards.
#include <vodov32.hpp>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::vector<char> load(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Prints a frame's children, one a line, indented by depth.
void list(vodov32::node frame, int depth = 1) {
    for (const auto &child : frame.children()) {
        std::cout << std::string(2 * static_cast<std::size_t>(depth), ' ') << child.label();
        if (child.is_frame()) {
            std::cout << "/\n";
            list(child, depth + 1);
        } else if (child.data_type() == 's') {
            std::cout << " = \"" << child.text() << "\"\n";
        } else {
            std::cout << " (" << child.size() << " bytes of type '" << child.data_type() << "')\n";
        }
    }
}

} // namespace

int main(int argc, char **argv) try {
    const fs::path dir = argc > 1 ? fs::path(argv[1]) : fs::current_path();
    const fs::path textFile = dir / "settings.txt";
    const fs::path streamFile = dir / "settings.blb";

    // Building: text values, numbers by type, frames made on the way. set
    // adds a value that is missing and replaces one that is there; each value
    // gets its type's data-type byte ('s' text, 'i' integers, 'd' double)
    // unless the call names another.
    vodov32::blob settings;
    settings.set("editor/title", "My \"editor\"");
    settings.set("editor/window/width", std::uint32_t{800});
    settings.set("editor/window/height", std::uint32_t{720});
    settings.set("editor/window/width", std::uint32_t{1280});  // the window was resized
    settings.set("editor/font size", 11.5);
    settings.add_text("editor/recent/1", "/home/ana/notes.txt");
    settings.add_text("editor/recent/2", "C:\\Users\\ana\\todo.txt", 'p');
    settings.add_frame("plugins");

    // Reading by path, by type, and relative to an opened frame.
    std::cout << "title: " << settings.at("editor/title").text() << "\n";
    {
        auto window = settings.open("editor/window");
        std::cout << "window: " << settings.get<std::uint32_t>("width") << " x "
                  << settings.get<std::uint32_t>("height") << "\n";
    }
    std::cout << "font size: " << settings.get<double>("/editor/font size") << "\n";
    // A default for what is not there; what is there must have the type.
    std::cout << "theme: " << settings.value_or("editor/theme", "light") << " (not set, the default applies)\n";
    std::cout << "tab width: " << settings.value_or("editor/tab width", 4) << "\n";
    std::cout << "plugins configured: " << (settings.contains("plugins") ? "yes" : "no") << "\n";

    // A mistake is an exception that names the status code.
    try {
        settings.get<std::uint64_t>("editor/window/width");
    } catch (const vodov32::error &e) {
        std::cout << "reading width as 64 bits: " << e.code().message() << "\n";
    }
    try {
        settings.get<std::uint32_t>("editor/window/width", 'f');  // expects a float's byte
    } catch (const vodov32::error &e) {
        std::cout << "reading width as a float's byte: " << vodov32::status_name(e.code()) << "\n";
    }
    // ...or, without exceptions, an error code.
    std::error_code ec;
    settings.remove("editor/theme", ec);
    std::cout << "removing the theme: " << vodov32::status_name(ec) << "\n";

    auto counts = settings.counters();
    std::cout << "built: " << counts.frames << " frames, " << counts.slots << " slots, " << counts.label_bytes
              << " label bytes, " << counts.data_bytes << " data bytes\n";

    // A copy to try a change on, leaving the settings as they are.
    vodov32::blob draft = settings.clone();
    draft.set("editor/window/width", std::uint32_t{640});
    std::cout << "draft width " << draft.get<std::uint32_t>("editor/window/width") << ", settings still "
              << settings.get<std::uint32_t>("editor/window/width") << "\n";

    // Saving in both forms, each replacing its file safely.
    settings.to_text_file(textFile);
    settings.to_stream_file(streamFile);
    const std::string text = settings.to_text();
    std::cout << "saved " << textFile.filename().string() << " (" << fs::file_size(textFile) << " bytes) and "
              << streamFile.filename().string() << " (" << fs::file_size(streamFile) << " bytes)\n";

    // Loading both again. The stream gives the very same tree. The text form
    // gives the same values: text values come back unchanged, and a value
    // whose bytes all look like text gains one zero byte, which the typed
    // read takes in its stride.
    vodov32::blob fromText = vodov32::blob::from_text_file(textFile);
    const std::vector<char> bytes = load(streamFile);
    vodov32::blob fromStream = vodov32::blob::from_stream(std::as_bytes(std::span(bytes)));
    const bool same = fromStream.to_text() == text &&
                      fromText.at("/editor/title").text() == settings.at("/editor/title").text() &&
                      fromText.get<std::uint32_t>("/editor/window/width") == 1280 &&
                      fromText.get<double>("/editor/font size") == 11.5;
    std::cout << "loaded back: the stream gives the same tree, the text the same values: "
              << (same ? "yes" : "NO") << "\n";
    std::cout << "font size from the text file: " << fromText.get<double>("/editor/font size") << " ("
              << fromText.at("/editor/font size").size() << " bytes)\n";
    std::cout << "recent files in the text copy:";
    for (const auto &file : fromText.at("/editor/recent").children()) std::cout << " " << file.text();
    std::cout << "\n";

    // A settings text cut short is no settings text: the error says where.
    try {
        (void)vodov32::blob::from_text(std::string_view(text).substr(0, text.size() / 2));
    } catch (const vodov32::parse_error &e) {
        std::cout << "a text cut in half, at line " << e.line() << ": " << e.what() << "\n";
    }

    std::cout << "the settings, as loaded from the stream:\n";
    list(fromStream.root());
    std::cout << "the text file:\n" << text;
    return same ? 0 : 1;
} catch (const std::exception &e) {
    std::cerr << "settings: " << e.what() << "\n";
    return 1;
}
