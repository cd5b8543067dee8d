# The layers of the program, lowest first; each may link only its own layer and those
# below it, and its files may include only headers of those (README.md, "Layers"). The
# tests, the benchmarks and the tools may link and include anything, and nothing layered
# may link or include them. An outside library is placed in the lowest layer that may use
# it. A file is in the layer of the deepest folder below that holds it.
include(LayerCheck)
vocarra_check_layers(
  ROOT "${PROJECT_SOURCE_DIR}"
  EXEMPT tests bench tools
  ANY vocarra_warnings vocarra_sanitize
  LAYER core     core nlohmann_json::nlohmann_json Threads::Threads advapi32 shell32 ole32
                 FOLDERS core
  LAYER hub      hub CURL::libcurl OpenSSL::Crypto bcrypt
                 FOLDERS hub
  LAYER text     text PkgConfig::PCRE2
                 FOLDERS text
  LAYER keys     keys
                 FOLDERS engine/platform
  LAYER engine   engine
                 FOLDERS engine
  LAYER backends engine_portaudio engine_whisper keyboard x11_shared clipboard_owner typing text_cleaner
                 ui_clipboard desktop_typing wayland_protocols ui_portal Qt6::DBus
                 PkgConfig::WAYLAND_CLIENT PkgConfig::XKBCOMMON
                 engine_fake_keyboard engine_ducker PkgConfig::LIBPULSE
                 whisper llama ggml::ggml PkgConfig::PORTAUDIO PkgConfig::ALSA
                 X11::X11 X11::Xi X11::Xtst X11::XRes user32 Qt6::Gui
                 FOLDERS engine/portaudio engine/whisper engine/ducking engine/typing engine/platform/x11
                         engine/platform/win engine/platform/fake text/cleaner ui/clipboard
                         ui/portal
  LAYER ui       ui Qt6::Widgets Qt6::Network
                 FOLDERS ui
  LAYER app      app_parts vocarra
                 FOLDERS app
)
