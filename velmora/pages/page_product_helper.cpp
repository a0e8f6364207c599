/*
 * Supplies the pieces that product pages share: comment excerpts and their reader, the test for
 * the editing right, titles, menu items and thumbnails. AddCommentExcerpt lays out what
 * CommentExcerpt cuts and links to ShowCommentReader when something was left out.
 * AddImageThumbnail draws on DecodeThumbnailOrBlank, so a picture that fails to decode still takes
 * its place in the row. The functions keep no state of their own between calls.
 */
#include "velmora/pages/page_product_helper.h"

#include "libs/layoutengine/src/layout_blocks.h"
#include "libs/layoutengine/src/layout_inline.h"
#include "libs/typs/translation.h"
#include "libs/uni/src/uni_baritems.h"
#include "libs/uni/src/uni_dialogbuilder.h"
#include "platform/rtl/rtl_format.h"
#include "platform/vcl/vcl_memo.h"
#include "velmora/services/dm_images.h"
#include "velmora/services/service_globals.h"
#include "velmora/services/ws_parts.h"
#include "velmora/services/ws_users.h"
#include "velmora/shell/globals.h"

namespace velmora {

namespace {
constexpr int kBlankThumbnail = 52;
// A run of this many units with no space in it is broken: wider than a
// line of the page's narrowest column.
constexpr int kLongestUnbroken = 40;

// The zero width space counts as a space, so text that already has break points gets no second one
// beside them.
bool IsSpace(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == 0x200B; }
}  // namespace

String CommentExcerpt(const String& Comment, bool* Cut) {
  String out;
  // Room for 800 units, 800 / 40 = 20 breaks, the ellipsis and one to spare.
  out.reserve(std::min<size_t>(Comment.size(), kCommentUnitsShown) + kCommentUnitsShown / kLongestUnbroken + 2);
  int lines = 1, unbroken = 0;
  // Counts units taken from the comment, not those written to out, which also holds the inserted
  // breaks.
  size_t i = 0;
  for (; i < Comment.size() && i < static_cast<size_t>(kCommentUnitsShown); ++i) {
    const char16_t c = Comment[i];
    // Counting starts at 1, so the eighth line feed would open a ninth line and ends the loop. It
    // is not copied, and i stays on it, which marks the excerpt as cut.
    if (c == u'\n' && ++lines > kCommentLinesShown) break;
    // Never between the two halves of a surrogate pair.
    const bool low = c >= 0xDC00 && c <= 0xDFFF;
    if (IsSpace(c))
      unbroken = 0;
    else if (++unbroken > kLongestUnbroken && !low) {
      // The break goes before the 41st unit, which then counts as the first of the next run: 90
      // letters are broken after 40 and after 80. If the 41st is a low surrogate, the break waits
      // for the next unit.
      out += u'\u200B';
      unbroken = 1;
    }
    out += c;
  }
  // The last unit copied is also the last one in out, so removing it there and stepping i back
  // keeps the two in step.
  if (i > 0 && i < Comment.size() && Comment[i - 1] >= 0xD800 && Comment[i - 1] <= 0xDBFF) {
    out.pop_back();  // a pair cut in half at the limit
    --i;
  }
  const bool cut = i < Comment.size();
  // Trailing space goes before the ellipsis is set, including the carriage return left over when a
  // CR LF ended the loop.
  if (cut) {
    while (!out.empty() && IsSpace(out.back())) out.pop_back();
    out += u"\u2026";
  }
  if (Cut) *Cut = cut;
  return out;
}

void AddCommentExcerpt(layout::TParagraph* Para, const String& Comment) {
  bool cut = false;
  Para->Add(CommentExcerpt(Comment, &cut));
  if (!cut) return;
  Para->Add(u" ");
  layout::TFlow* flow = Para->Flow();
  auto* link = new layout::TLink(flow);
  // The page may be made anew meanwhile: the reader keeps its own copy.
  link->FOnClick = [Comment](platform::vcl::TObject*) { ShowCommentReader(Comment); };
  Para->Add(typs::TranslateKey(u"[page-part]Read the whole comment"))->SetLink(link);
}

void ShowCommentReader(const String& Comment) {
  uni::TDialogBuilder d(nullptr);
  d.SetCaption(typs::TranslateKey(u"[noun]Comment"));
  auto* box = new uni::TMemoWidget(d.Root());
  box->MinWidth = 300;
  box->NumRows = 20;
  platform::vcl::TMemo* memo = box->Memo();
  memo->SetWordWrap(true);
  memo->SetScrollBars(platform::vcl::TScrollStyle::ssVertical);
  memo->ReadOnly = true;
  // A comment of exactly the maximum length is shown whole, without the line about its length.
  const bool more = Comment.size() > static_cast<size_t>(kMaxCommentLength);
  memo->SetText(more ? Comment.substr(0, kMaxCommentLength) : Comment);
  if (more) {
    auto* rest = new uni::TTextWidget(d.Root());
    rest->SetText(typs::TranslateKeyFmt(u"[page-part]The comment goes on: it has %s characters.",
                                        {platform::rtl::Format(u"%.0n", {static_cast<double>(Comment.size())})}));
  }
  auto* buttons = new uni::TButtonSetWidget(new uni::TContainer(d.Root()));
  uni::TButtonEx* close = buttons->AddButton(typs::TranslateKey(u"[action]Close"));
  close->ModalResult = platform::vcl::mrOk;
  // The one button is both default and cancel, as there is nothing here to save or discard.
  close->SetDefault(true);
  close->Cancel = true;
  d.Execute();
}

bool HasProductRight() {
  TUser* user = GetSignedInUser();
  return user && user->IsMemberOf(kProductEditors);
}

String ProductAccessText() {
  // Without a web service the description is not asked for, and the sentence is built with an
  // empty group name.
  const String group = GetWebService() ? GetUserGroupDescription(kProductEditors) : String();
  return typs::TranslateKeyFmt(u"[access]This feature is only available to users with access permissions “%s”.",
                               {group});
}

layout::TParagraph* AddProductTitle(layout::TFlow* Flow, const String& Name, const char* IconName) {
  layout::TParagraph* title = CreateTitleParagraph(Flow, Name);
  // A long name is cut short on its one line (whole in the hint), so that
  // the page never scrolls sideways for it.
  if (title->RunCount() > 0)
    if (auto* text = dynamic_cast<layout::TInlineText*>(title->Runs(0))) text->SetShorten(true);
  // Without the image list, 32 stands in for its size. Prefix and icon must use the same width, or
  // the name would not line up beside the icon.
  uni::TUniImageList* large = SharedImageLists().ProjectImagesMedium.get();
  SetTitleIconPrefix(title, large ? large->ItemWidth() : 32);
  auto* icon = new layout::TInlineImage(title, large ? large->ItemWidth() : 32, large ? large->ItemHeight() : 32, true);
  if (large) {
    icon->SetImageList(large);
    icon->SetImageIndex(large->FindIndex(IconName));
  }
  return title;
}

void AddProductAccessLine(layout::TFlow* Flow) {
  Flow->CreateSimplePara(ProductAccessText())->Align = layout::caCenter;
}

void RaisePartNotRead(const String& Name) {
  throw EPartUpdateFailed(typs::TranslateKeyFmt(u"The part “%s” could not be read.", {Name}));
}

void RaiseGroupNotRead(const String& Name) {
  throw EGroupUpdateFailed(typs::TranslateKeyFmt(u"The group “%s” could not be read.", {Name}));
}

// The item keeps the action, so whatever the action captures, such as a page's this, must live as
// long as the item can be clicked.
uni::TUBItem* AddProductMenuItem(uni::TUBCustomItem* Parent, const String& Caption, uni::TAccelerator Accel,
                                 std::function<void()> Action) {
  auto* item = new uni::TUBItem(Parent, -1, Caption);
  item->SetAccelerator(Accel);
  item->OnClick = [Action = std::move(Action)](platform::vcl::TObject*) { Action(); };
  return item;
}

std::unique_ptr<g32::TG32Pixmap> DecodeThumbnailOrBlank(const TImageIndex& Image) {
  std::unique_ptr<g32::TG32Pixmap> pixmap;
  try {
    // A platform exception from decoding and an empty picture both end in the white square; other
    // kinds of exception pass through.
    pixmap = DecodePackedThumbnail(Image.Thumbnail);
  } catch (const platform::rtl::Exception&) {
    pixmap.reset();
  }
  if (!pixmap || pixmap->Empty()) {
    pixmap = std::make_unique<g32::TG32Pixmap>(kBlankThumbnail, kBlankThumbnail);
    pixmap->ClearARGB(0xFFFFFFFF);
  }
  return pixmap;
}

TInlineThumbnail* AddImageThumbnail(layout::TParagraph* Row, const TImageIndex& Image, TInlineThumbnailLink* Link) {
  std::unique_ptr<g32::TG32Pixmap> pixmap = DecodeThumbnailOrBlank(Image);
  // Measured before the pixmap is moved into the thumbnail, after which the pointer is null. The
  // constructor takes the height before the width.
  const platform::win::SIZE size = GetThumbnailSize(pixmap.get());
  auto* thumb = new TInlineThumbnail(Row, size.cy, size.cx, std::move(pixmap));
  Link->ImageId = Image.Id;
  thumb->SetLink(Link);
  Row->Add(u"\u200B");
  return thumb;
}

}  // namespace velmora
