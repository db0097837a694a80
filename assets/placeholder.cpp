// Stand-in tables of the right sizes until the art generator is in.
#include "assets/assets.h"

namespace assets {

namespace {
constexpr std::uint8_t le(std::uint32_t v, int byte) { return static_cast<std::uint8_t>(v >> (8 * byte)); }
}  // namespace

const std::uint8_t flag_textures[flag_textures_bytes] = {0, 1, 0, 0, 0, 1, 0, 0};
const std::uint8_t logo[logo_bytes] = {113, 0, 0, 0, 100, 0, 0, 0};
const char scroll_text[scroll_text_bytes] = "GRAVELKNIGHTS IS PROUD TO PRESENT TRILLDAX";
const std::uint8_t font_sheet[font_sheet_bytes] = {le(320, 0), le(320, 1), 0, 0, 48, 0, 0, 0, 20, 0, 0, 0};

}  // namespace assets
