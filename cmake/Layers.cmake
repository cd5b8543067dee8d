# The layers of the program, lowest first; each may link only its own layer and those
# below it (README.md, "Layers"). The tests, the benchmarks and the tools may link
# anything, and nothing layered may link them. An outside library is placed in the lowest
# layer that may use it.
include(LayerCheck)
vocarra_check_layers(
  ROOT "${PROJECT_SOURCE_DIR}"
  EXEMPT tests bench tools
  ANY vocarra_warnings vocarra_sanitize
  LAYER core     core nlohmann_json::nlohmann_json Threads::Threads advapi32 shell32 ole32
  LAYER hub      hub CURL::libcurl OpenSSL::Crypto bcrypt
  LAYER text     text PkgConfig::PCRE2
  LAYER keys     keys
  LAYER engine   engine
  LAYER backends engine_portaudio engine_whisper keyboard x11_shared clipboard_owner typing text_cleaner
                 ui_clipboard desktop_typing wayland_protocols ui_portal Qt6::DBus
                 PkgConfig::WAYLAND_CLIENT PkgConfig::XKBCOMMON
                 engine_fake_keyboard
                 whisper llama ggml::ggml PkgConfig::PORTAUDIO PkgConfig::ALSA
                 X11::X11 X11::Xi X11::Xtst X11::XRes user32 Qt6::Gui
  LAYER ui       ui Qt6::Widgets Qt6::Network
  LAYER app      app_parts vocarra
)
