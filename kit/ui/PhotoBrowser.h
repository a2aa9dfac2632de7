#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/ui/Button.h"
#include "kit/ui/Image.h"
#include "kit/ui/ImageView.h"
#include "kit/ui/Label.h"
#include "kit/ui/ScrollView.h"
#include "kit/ui/ViewController.h"

namespace kit {

class PhotoBrowser;

// One picture of the browser: a picture in memory, or an address the browser loads itself (a file
// path, a "file://" address, or an http or https address fetched through the image loader).
struct Photo {
    std::shared_ptr<Image> image;
    std::string url;
    static Photo photoWithImage(std::shared_ptr<Image> image) { return {std::move(image), {}}; }
    static Photo photoWithURL(std::string url) { return {nullptr, std::move(url)}; }
};

// What the browser shows; held weakly.
class PhotoBrowserDelegate {
public:
    virtual ~PhotoBrowserDelegate() = default;
    virtual std::size_t numberOfPhotosInPhotoBrowser(PhotoBrowser& browser) = 0;
    // Nothing for an index past the end.
    virtual std::optional<Photo> photoBrowser(PhotoBrowser& browser, std::size_t index) = 0;
};

// A full-screen pager of pictures on black: swipe (or the arrows) between them, "1 / 3" at the top,
// "完成" closes it. The settings are those the app asks for; the grid and the selection buttons are
// not built (nothing asks for them), and the action button shows nothing here, for this platform
// has no share sheet.
class PhotoBrowser : public ViewController, public ScrollViewDelegate {
public:
    explicit PhotoBrowser(std::weak_ptr<PhotoBrowserDelegate> delegate);
    std::string className() const override { return "PhotoBrowser"; }

    bool displayActionButton = true;
    bool displayNavArrows = false;
    bool displaySelectionButtons = false;
    bool alwaysShowControls = false;
    bool zoomPhotosToFill = true;
    bool enableGrid = false;
    bool startOnGrid = false;

    void loadView() override;
    void viewWillLayoutSubviews() override;

    // Asks the delegate again for the pictures (keeps the page when it still exists).
    void reloadData();
    std::size_t currentIndex() const { return current_; }
    void setCurrentPhotoIndex(std::size_t index);
    void showNextPhotoAnimated(bool animated);
    void showPreviousPhotoAnimated(bool animated);
    std::size_t numberOfPhotos() const { return photos_.size(); }
    // The picture view of a page (for tests: what the page shows).
    std::shared_ptr<ImageView> imageViewAtIndex(std::size_t index) const;
    const std::shared_ptr<Label>& titleLabel() const { return title_; }

    void scrollViewDidEndDecelerating(ScrollView& scrollView) override;
    void scrollViewDidEndDragging(ScrollView& scrollView, bool willDecelerate) override;

    static constexpr const char* kDoneTitle = "完成";

private:
    void buildPages();
    void updateControls();
    void done();
    std::weak_ptr<PhotoBrowserDelegate> delegate_;
    std::vector<Photo> photos_;
    std::size_t current_ = 0;
    std::shared_ptr<ScrollView> pager_;
    std::vector<std::shared_ptr<ImageView>> pages_;
    std::shared_ptr<View> topBar_, toolbar_;
    std::shared_ptr<Label> title_;
    std::shared_ptr<Button> doneButton_, previous_, next_;
};

}  // namespace kit
