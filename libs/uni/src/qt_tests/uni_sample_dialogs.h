// The toolkit's standard dialogs as the program shows them, for the tests
// that photograph them: a message, a question and a text to enter.
#pragma once

#include "libs/uni/src/uni_stddialogs.h"

namespace uni::samples {

inline void ShowSampleMessageDialog() {
  ShowMessageDlg(u"Velmora", u"The part was saved", u"All 24 welds and 3 images are on the server now.",
                 platform::vcl::TMsgDlgType::mtInformation);
}

inline void ShowSampleConfirmDialog() {
  ConfirmDlg(u"Velmora", u"Delete the image?",
             u"The image and its hot spots are removed from the part.\n\nWARNING: This operation cannot be undone.",
             platform::vcl::TMsgDlgType::mtWarning, u"Delete");
}

inline void ShowSampleInputDialog() {
  platform::rtl::String name = u"Left door";
  InputTextDlg(name, platform::vcl::TMsgDlgType::mtCustom, u"Rename part", u"Enter a new name",
               u"Names must be unique in the group.", u"", 0, 50, 40, nullptr, nullptr, nullptr);
}

}  // namespace uni::samples
