// Image lists of equally sized images: made empty, from a bitmap file or
// resource, or around a system list; images looked up by registered names
// and drawn alpha-correctly with an opacity, as a disabled silhouette, or
// with a faded reflection below them. Links tell their owner (a bar item)
// when the list they point to is set, replaced or destroyed. GUI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/rtl/rtl_string.h"
#include "platform/vcl/vcl_graphics.h"
#include "platform/vcl/vcl_icons.h"
#include "platform/win/win_imagelist.h"

namespace uni {

using platform::rtl::String;
using platform::win::COLORREF;
using platform::win::HBITMAP;
using platform::win::HDC;
using platform::win::HICON;
using platform::win::HIMAGELIST;
using platform::win::UINT;

enum TUniImageListChange { uilInserted, uilRemoved, uilReplacedSameSize, uilReplacedNewSize };

enum TUniImageEffect : uint8_t { uieNormal, uieDisabled, uieFlatDisabled };

#pragma pack(push, 1)
struct TUniImageAttributes {
  TUniImageEffect Effect = uieNormal;
  // uieNormal: transparency 0..255 (0 opaque); the disabled effects: the ARGB
  // colour of the silhouette.
  uint32_t Param = 0;
  uint32_t ShadowARGB = 0;  // disabled effects: a shadow one pixel right and down
};
#pragma pack(pop)
static_assert(sizeof(TUniImageAttributes) == 9);

class TUniImageListLink;
using TUniImageListLinkEvent = std::function<void(TUniImageListLink* Sender, TUniImageListChange Change)>;

class TUniImageList {
 public:
  struct TNameIndexEntry {
    std::string Name;
    int32_t ImageIndex = -1;
  };

  // An empty list: initial size 0, growing by 4.
  TUniImageList(int AItemWidth, int AItemHeight, UINT Flags);
  // Wraps a list; a shared handle outlives this object.
  TUniImageList(HIMAGELIST ImgList, bool SharedHandle);
  // A bitmap file cut into images IconWidth wide, ColorMask (CLR_NONE: none)
  // transparent. When the file cannot be read the list has no handle and
  // 16 x 16 items.
  static std::unique_ptr<TUniImageList> CreateFromFile(const String& FileName, int IconWidth, COLORREF ColorMask);
  // The same from a bitmap resource of the program.
  static std::unique_ptr<TUniImageList> CreateFromResource(const String& ResourceName, int IconWidth,
                                                           COLORREF ColorMask);
  static std::unique_ptr<TUniImageList> CreateFromHandle(HIMAGELIST ImgList, bool SharedHandle);
  // Detaches every link (last first) with uilRemoved.
  virtual ~TUniImageList();
  TUniImageList(const TUniImageList&) = delete;
  TUniImageList& operator=(const TUniImageList&) = delete;

  HIMAGELIST Handle() const {
    RunPendingImages();
    return FHandle;
  }
  int ItemWidth() const { return FItemWidth; }
  int ItemHeight() const { return FItemHeight; }
  int ImageCount() const;

  // The index of the first image added; -1 without a handle or on failure.
  int AddBitmap(HBITMAP Bitmap, HBITMAP Mask = nullptr);
  int AddBitmap(platform::vcl::TBitmap& Bitmap) { return AddBitmap(Bitmap.Handle()); }
  int AddIcon(HICON Icon);
  int AddIcon(const platform::vcl::TIcon& Icon) { return AddIcon(Icon.Handle()); }
  // Removes every image and every registered name, and a fill not yet run.
  void Clear();
  // Images added on first use: Fill runs once, on this list, before anything
  // reads, adds or draws images or takes the handle, so that a list the
  // first window does not show costs nothing before it shows. Replaces a
  // fill not yet run.
  void SetPendingImages(std::function<void(TUniImageList&)> Fill);
  // Names are not checked for duplicates; the first registration wins.
  void RegisterName(const std::string& Name, int ImageIndex);
  int FindIndex(const std::string& Name) const;  // exact, case-sensitive; -1 when unknown

  // uieNormal: True when drawn. The disabled effects draw the silhouettes
  // and answer False (or the plain drawing's result when no copy can be made).
  bool Draw(HDC DC, int X, int Y, int ImageIndex, const TUniImageAttributes& DrawStyle);
  // The image with its reflection fading out 2 pixels below it.
  bool DrawWithReflection(HDC DC, int X, int Y, int ImageIndex);

  std::vector<TNameIndexEntry> NameIndex;

 private:
  friend class TUniImageListLink;
  TUniImageList() = default;
  void ReadItemSize();
  bool DrawPlain(HDC DC, int X, int Y, int ImageIndex, UINT Style);
  void RunPendingImages() const {
    if (FPendingImages) RunPendingImagesNow();
  }
  void RunPendingImagesNow() const;

  HIMAGELIST FHandle = nullptr;
  int FItemWidth = 16, FItemHeight = 16;
  bool FSharedHandle = false;
  std::vector<TUniImageListLink*> FLinks;
  // Reading the images of a list changes nothing its users can tell apart.
  mutable std::function<void(TUniImageList&)> FPendingImages;
};

// A non-owning pointer to an image list that hears of its changes.
class TUniImageListLink {
 public:
  explicit TUniImageListLink(TUniImageList* AImageList = nullptr);
  virtual ~TUniImageListLink();
  TUniImageListLink(const TUniImageListLink&) = delete;
  TUniImageListLink& operator=(const TUniImageListLink&) = delete;

  TUniImageList* ImageList() const { return FImageList; }
  // Reports uilRemoved (to none), uilInserted (from none), or whether the
  // item size stayed the same.
  void SetImageList(TUniImageList* Value);

  TUniImageListLinkEvent OnChange;

 protected:
  virtual void NotifyChange(TUniImageListChange Change);

 private:
  friend class TUniImageList;
  TUniImageList* FImageList = nullptr;
};

}  // namespace uni
