// --dump-assets: the program's art as it holds it, and the icon, written as the run's outputs are:
// every file in place, or none changed.
#include "host/common/icon.hpp"
#include "host/common/parse.hpp"
#include "host/common/platform.hpp"
#include "host/headless/headless.hpp"
#include "host/headless/output_file.hpp"
#include "host/headless/png_writer.hpp"

#include "app/snapshot.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace korvax::host {

namespace {

int cannot(const std::string& error) {
    std::fprintf(stderr, "korvax: %s\n", error.c_str());
    return 1;
}

} // namespace

int dump_assets(const std::string& dir) {
    stop_at_once(-1, "before the files were in place");
    if (std::string reason; !make_folder(dir, reason))
        return cannot("cannot make the folder " + quoted(dir, 200) + ": " + reason);
    const ProgramArt art = program_art();
    std::vector<uint8_t> flags(art.flag_running, art.flag_running + art.flag_bytes);
    flags.insert(flags.end(), art.flag_finished, art.flag_finished + art.flag_bytes);
    // The font as an 8x8 bitmap per code, looked up through its glyph table as the program does.
    std::vector<uint8_t> font(size_t(art.text_font_codes) * 8);
    const uint8_t* table = art.text_font + 5;
    for (int code = 0; code < art.text_font_codes; ++code)
        std::memcpy(&font[size_t(code) * 8], table + (table[2 * code] | table[2 * code + 1] << 8),
                    8);

    struct Asset {
        const char* name;
        const uint8_t* data;
        size_t size;
    } assets[] = {{"car_sprites.bin", art.car_sprites, art.car_sprites_bytes},
                  {"flag_images.bin", flags.data(), flags.size()},
                  {"text_font.bin", font.data(), font.size()}};
    std::vector<std::unique_ptr<OutputFile>> files;
    std::vector<OutputFile*> all;
    auto open = [&](const std::string& name, std::string& error) {
        files.push_back(std::make_unique<OutputFile>());
        all.push_back(files.back().get());
        return files.back()->open(dir + "/" + name, error);
    };
    std::string error;
    for (const Asset& a : assets)
        if (!open(a.name, error) || !files.back()->write(a.data, a.size))
            return cannot(error.empty() ? files.back()->failure() : error);
    // The icon, for installing beside the program.
    for (int size : ICON_SIZES)
        if (!open("korvax-" + std::to_string(size) + ".png", error) ||
            !write_png(*files.back(), size, size, true, icon_pixels(size).data(), error))
            return cannot(error);
    return commit_together(all, error) ? 0 : cannot(error);
}

} // namespace korvax::host
