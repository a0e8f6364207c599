// The standard dialogs every page reports, asks and prompts through: a
// message box with one button, a confirmation (Boolean or three-way) and a
// validated single-line text input with live checks, a length counter in
// the caption and a soft length warning; and the balloon of a text field
// that refused a text too long for it.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "libs/uni/src/uni_dialogbuilder.h"

namespace uni {

enum TTextInputFlag : uint8_t { AllowUntrimmed = 1, AllowEmpty = 2, AllowSame = 4 };
using TTextInputFlags = uint8_t;

enum TTextInputAcceptance : uint8_t {
  TextInputAccepted,
  TextInputErrEmpty,
  TextInputErrSame,
  TextInputErrTooLong,
  TextInputErrAlreadyExists
};

using TTextEditValidityCallback = std::function<TTextInputAcceptance(const String& Initial, const String& Text)>;
using TTextOkValidityCallback = std::function<TTextInputAcceptance(const String& Text)>;

class TTextInputDlg : public TDialogBuilder {
 public:
  explicit TTextInputDlg(platform::vcl::TComponent* AOwner);

  TTextInputFlags Flags = 0;
  String OriginalText, Title;
  int MaxAllowedLength = 0;
  const std::vector<String>* PreexistingValues = nullptr;
  TTextEditValidityCallback CustomEditAcceptCallback;
  TTextOkValidityCallback CustomOkAcceptCallback;
  TEditCtlEx* Edit = nullptr;
  TButtonEx* OkBtn = nullptr;
  TTextInputAcceptance PreviousStatus = TextInputAccepted;

  // The shared check; Text receives the checked (normally trimmed) text.
  TTextInputAcceptance Check(bool TestDuplicates, String& Text);
  void UpdateCaption();
  void LiveCheck();
  void OkClick();

 protected:
  // The caption with the counter at its widest: the maximum of the maximum.
  String WidestCaption() const override;
};

// The default captions of the standard dialogs' OK and cancel buttons
// ("OK" and "Cancel" until start-up sets their translations).
// Where the texts of messages wrap, in horizontal dialog units (about 60
// average characters): a long message read as one line across the screen is
// hard to follow, the more so on a dense screen, and may not fit on it.
inline constexpr int kMessageWrapWidth = 240;

const String& DefaultOkCaption();
const String& DefaultCancelCaption();
void SetDefaultDialogCaptions(const String& Ok, const String& Cancel);

void ShowMessageDlg(const String& Title, const String& MainInstruction, const String& Description,
                    TMsgDlgType IconType, const String& ButtonCaption = String());
bool ConfirmDlg(const String& Title, const String& MainInstruction, const String& Description, TMsgDlgType IconType,
                const String& OkCaption = String(), const String& CancelCaption = String());
// 1 OK, 2 Cancel (also the close box), 3 anything else.
int ConfirmDlgEx(const String& Title, const String& MainInstruction, const String& Description, TMsgDlgType IconType,
                 const String& OkCaption = String(), const String& CancelCaption = String());
// The most an input dialog given no maximum of its own takes, as long as a
// name or short text of the server's: what is longer is refused as it comes.
inline constexpr int kDefaultInputLength = 255;
bool InputTextDlg(String& Text, TMsgDlgType IconType, const String& Title, const String& MainInstruction,
                  const String& Description, const String& OkCaption, TTextInputFlags Flags, int MaxLength,
                  int SoftMaxLength, const std::vector<String>* PreexistingValues,
                  const TTextEditValidityCallback& EditCheck, const TTextOkValidityCallback& OkCheck);
// Says on the field, in the one balloon, that what the user typed or
// pasted is refused for being too long: the field's maximum and, for a
// paste, its length (UTF-16 units, as the fields and the server count).
// The same words on the same field are not said again while they show.
// The toolkit's start-up makes this the text fields' way of saying so.
void SayTextTooLong(platform::vcl::TWinControl* Field, int Length, int MaxLength);

// Why a number box's text is no number it takes, by the one rule for typed
// numbers: the range it takes (a whole number where it takes only those)
// and, for a text that is no number or could be two, how numbers are
// written. Empty when it takes the text.
String NumberRefusal(const platform::vcl::TNumberBox* Box);
// True when the box takes its text; otherwise its balloon says why, and the
// keys go to it for mending.
bool AcceptNumber(platform::vcl::TNumberBox* Box);
// Says on the box, in the one balloon, that a typed character is refused
// because no number is written with it: the range the box takes and how
// numbers are written. The toolkit's start-up makes this the number boxes'
// way of saying so.
void SayNoNumberCharacter(platform::vcl::TNumberBox* Box);

}  // namespace uni
