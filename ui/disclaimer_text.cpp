#include "ui/disclaimer_text.h"

#include "core/constants.h"

namespace vocarra {

std::string disclaimer_text() {
    std::string t;
    t += "Vocarra is provided \u201Cas is,\u201D with no warranties of any kind. By using it you "
         "agree that you do so at your own risk, and that Zentaro is not responsible for any "
         "damage, data loss, or other issue on your device from installing or using this "
         "software, to the fullest extent permitted by law.";
    t += "\n\n";
    t += "Vocarra only listens while you're actively using the hotkey, and processes your voice "
         "and text locally on this computer \u2014 nothing is sent to Zentaro or to any server. "
         "(The first launch downloads the speech and cleanup models one time from Hugging Face, "
         "a public model host; after that it works fully offline.)";
    t += "\n\n";
    t += "";
    t += "\n\n";
    t += "Questions? ";
    t += SUPPORT_EMAIL;
    return t;
}

}  // namespace vocarra
