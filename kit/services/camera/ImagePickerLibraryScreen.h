#pragma once

#include <cstdint>
#include <filesystem>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "kit/ui/CollectionView.h"
#include "kit/ui/Image.h"
#include "kit/ui/Label.h"
#include "kit/ui/ViewController.h"

namespace kit {

class ImagePickerController;

// What the picker's screens share: the picker a screen of it is on (null off it), and the title
// of their cancel buttons.
ImagePickerController* pickerOf(const ViewController& screen);
inline constexpr const char* kPickerCancel = "取消";

// The photo library's grid (ImagePickerController's library source). A library may hold thousands
// of phone photos: the grid reuses its cells as it scrolls, thumbnails are decoded on workers only
// for the cells on the screen and a screen's worth either side of it, and the decoded ones are
// kept in a cache of a few screens (the least recently wanted going first). A thumbnail kept for
// a picture that did not change serves again when the picker is shown again.
class ImagePickerLibraryScreen : public ViewController,
                                 public CollectionViewDataSource,
                                 public CollectionViewDelegate {
public:
    ImagePickerLibraryScreen();
    ~ImagePickerLibraryScreen() override;
    std::string className() const override { return "ImagePickerLibraryScreen"; }

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

    int numberOfItemsInSection(CollectionView& view, int section) override;
    std::shared_ptr<CollectionViewCell> cellForItemAtIndexPath(CollectionView& view, IndexPath path) override;
    void scrollViewDidScroll(ScrollView& view) override;

private:
    // What tells one state of the library from another: a picture replaced under the same name
    // counts as a change too.
    struct Listed {
        std::string path;
        std::uintmax_t size = 0;
        std::filesystem::file_time_type modified;
        bool operator==(const Listed&) const = default;
    };
    struct DecodeQueue;
    // Decodes the wanted pictures in turn until none is left, handing each to the screen (if it
    // is still there) on the main loop, or at once when `onMain`.
    static void decodeInTurn(const std::shared_ptr<DecodeQueue>& queue, const std::weak_ptr<ViewController>& weak,
                             bool onMain);
    // A worker's thumbnail (null: the file is no picture), on the main loop.
    void thumbnailArrived(const Listed& file, const std::shared_ptr<Image>& thumbnail);

    struct Entry {
        Listed file;
        bool unreadable = false;  // no picture after all: left off the grid
    };
    static std::vector<Listed> listFolder();

    // Cells of the grid: entry shown_[i] is item i, its button tagged i + 1.
    void showPictures();
    // The entries the screen wants thumbnails of, nearest first: those on the screen, then a
    // screen's worth below and above. Asks the workers for the missing ones.
    void wantThumbnails();
    void scheduleWanted();
    std::shared_ptr<Image> cachedThumbnail(const Listed& file);
    void keepThumbnail(const Listed& file, std::shared_ptr<Image> thumbnail);

    void choose(std::size_t index);
    void cancelTapped();

    std::vector<Entry> entries_;
    std::vector<std::size_t> shown_;
    std::shared_ptr<CollectionView> grid_;
    std::shared_ptr<Label> none_;
    // Most recently wanted first; looked up by path.
    std::list<std::pair<Listed, std::shared_ptr<Image>>> kept_;
    std::unordered_map<std::string, std::list<std::pair<Listed, std::shared_ptr<Image>>>::iterator>
        keptByPath_;
    std::size_t capacity_ = 1;  // thumbnails kept: kScreensKept screens of cells
    std::shared_ptr<DecodeQueue> queue_;
    bool wantedScheduled_ = false;
    bool listedOnce_ = false;
};

}  // namespace kit
