// An application's settings kept in a blob through the C++ header: built by
// path, read back by type, saved as text and as a binary stream, and loaded
// again from both files. Each file is written beside its final name and
// renamed over it only when complete, so a failed save keeps the old file.
// An optional argument names the directory for the two files (by default the
// current one); they stay there afterwards.
#include <vodov32.hpp>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <span>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Writes bytes to a new file next to path, then puts it in path's place.
void save(const fs::path &path, const void *bytes, std::size_t size) {
    fs::path temporary = path;
    temporary += ".new";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(static_cast<const char *>(bytes), static_cast<std::streamsize>(size));
        out.close();
        if (!out) throw std::runtime_error("cannot write " + temporary.string());
    }
    fs::rename(temporary, path);
}

std::vector<char> load(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Prints a frame's children, one a line, indented by depth.
void list(vodov32::node frame, int depth = 1) {
    for (vodov32::node child : frame.children()) {
        std::cout << std::string(2 * depth, ' ') << child.label();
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

    // Building: text values, numbers by type, frames made on the way.
    vodov32::blob settings;
    settings.add_text("editor/title", "My \"editor\"");
    settings.add_value("editor/window/width", std::uint32_t{1280}, 'i');
    settings.add_value("editor/window/height", std::uint32_t{720}, 'i');
    settings.add_value("editor/font size", 11.5, 'd');
    settings.add_text("editor/recent/1", "/home/ana/notes.txt");
    settings.add_text("editor/recent/2", "C:\\Users\\ana\\todo.txt");
    settings.add_frame("plugins");

    // Reading by path, by type, and relative to an opened frame.
    std::cout << "title: " << settings.at("editor/title").text() << "\n";
    {
        auto window = settings.open("editor/window");
        std::cout << "window: " << settings.get<std::uint32_t>("width") << " x "
                  << settings.get<std::uint32_t>("height") << "\n";
    }
    std::cout << "font size: " << settings.get<double>("/editor/font size") << "\n";
    if (!settings.find("editor/theme")) std::cout << "theme: not set, the default applies\n";

    // A mistake is an exception that names the status code.
    try {
        settings.get<std::uint64_t>("editor/window/width");
    } catch (const vodov32::error &e) {
        std::cout << "reading width as 64 bits: " << e.code().message() << "\n";
    }
    // ...or, without exceptions, an error code.
    std::error_code ec;
    settings.remove("editor/theme", ec);
    std::cout << "removing the theme: " << vodov32::status_name(ec.value()) << "\n";

    auto counts = settings.counters();
    std::cout << "built: " << counts.frames << " frames, " << counts.slots << " slots, " << counts.label_bytes
              << " label bytes, " << counts.data_bytes << " data bytes\n";

    // Saving in both forms.
    const std::string text = settings.to_text();
    save(textFile, text.data(), text.size());
    const vodov32::stream_buffer stream = settings.to_stream();
    save(streamFile, stream.data(), stream.size());
    std::cout << "saved " << textFile.filename().string() << " (" << text.size() << " bytes) and "
              << streamFile.filename().string() << " (" << stream.size() << " bytes)\n";

    // Loading both again. The stream gives the very same tree. The text form
    // gives the same values: text values come back unchanged, and a value
    // whose bytes look like text (the double here) gains one zero byte, which
    // the typed read takes in its stride.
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
    for (vodov32::node file : fromText.at("/editor/recent").children()) std::cout << " " << file.text();
    std::cout << "\n";

    std::cout << "the settings, as loaded from the stream:\n";
    list(fromStream.root());
    std::cout << "the text file:\n" << text;
    return same ? 0 : 1;
} catch (const std::exception &e) {
    std::cerr << "settings: " << e.what() << "\n";
    return 1;
}
