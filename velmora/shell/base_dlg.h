// The base of the fixed, resizable dialogs (log viewer, about, keyboard
// shortcuts, pasted-table import): a modal Execute with a Boolean result
// and a section of the interface settings named after the dialog's class,
// where each dialog class keeps its values such as its size. And the built
// dialog that tells the user that saving a change failed.
#pragma once

#include "libs/uni/src/uni_dialogbuilder.h"
#include "platform/vcl/vcl_forms.h"

namespace velmora {

using platform::rtl::String;
using platform::rtl::StringView;

class TBaseDlg : public platform::vcl::TForm {
 public:
  // ClassName names the settings section: each dialog class passes its own,
  // so that a derived class keeps its values apart from its base.
  TBaseDlg(platform::vcl::TComponent* AOwner, const String& ClassName);
  // Writes the size back when RestoreSize was used and the dialog was shown.
  ~TBaseDlg() override;
  virtual bool Execute() = 0;

  const String& SettingsSection() const { return FClassName; }
  // Whether the dialog's size is settled: it came from the settings, or the
  // dialog was fitted to its content once. A dialog sized by its content
  // fits itself while this is false.
  bool SizeSettled() const { return FSizeSettled; }
  void SettleSize() { FSizeSettled = true; }
  // The stored text, or the default when absent or without a store.
  String ReadSetting(StringView Key, StringView Default) const;
  // Stores the text (saved at once by the store); nothing without a store.
  void WriteSetting(StringView Key, StringView Value) const;

 protected:
  // Size keeping for the descendants: RestoreSize from the constructor (it
  // makes the window, which takes its screen's density); the size is written
  // back as decimal texts on destruction. The default is given at 96 DPI and
  // scaled with the dialog; a stored size is in the screen's pixels, as
  // written, and applied unscaled. A stored value that is no positive
  // integer gives the default; one smaller than the least size (given like
  // the default; 0: none) is raised to it; the size stays within the work
  // area of the monitor, so one bad value in the file neither stops the
  // program nor makes a dialog nobody can see.
  void RestoreSize(int DefaultWidth, int DefaultHeight, int LeastWidth = 0, int LeastHeight = 0);
  void SaveSize() const;
  void DoShow() override;

 private:
  String FClassName;
  bool FKeepsSize = false;
  bool FSizeSettled = false;
  bool FShown = false;
};

class TUpdateErrorDlg : public uni::TDialogBuilder {
 public:
  explicit TUpdateErrorDlg(const String& Message);
};

void ShowUpdateErrorDlg(const String& Message);

}  // namespace velmora
