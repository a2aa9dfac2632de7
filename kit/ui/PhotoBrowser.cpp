/*
 * Shows a delegate's pictures as full-screen pages in a paging scroll view, with a top bar holding
 * a page count and a close button, and a bottom toolbar of arrows. reloadData gathers the photos,
 * and buildPages turns each one into an image view once the view exists. viewWillLayoutSubviews
 * lays the pages side by side, one screen width apart. The arrows, setCurrentPhotoIndex and the
 * end of a swipe each change the current index, then refresh the title and arrows through
 * updateControls.
 */
#include "kit/ui/PhotoBrowser.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>

#include "kit/net/ImageLoader.h"
#include "kit/ui/Font.h"

namespace kit {

namespace {

constexpr double kBarHeight = 64;
constexpr double kToolbarHeight = 44;
const Color kBarColor{0, 0, 0, 0.6};

// Reads the whole file as bytes and decodes it. A file that cannot be opened gives null, and its
// page shows no picture.
std::shared_ptr<Image> readPicture(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return nullptr;
    Data bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return Image::fromData(bytes);
}

std::shared_ptr<Button> barButton(const std::string& title) {
    auto button = Button::make();
    button->setTitle(title);
    button->setTitleColor(Color::whiteColor());
    button->setTitleColor(Color::lightGray(), kControlStateDisabled);
    button->titleLabel()->setFont(Font::systemFont(16));
    return button;
}

// Zoomed to fill only when that crops little: a picture of nearly the screen's shape fills it, any
// other shows whole.
bool fillsScreen(Size picture, Size screen) {
    // An empty size counts as not filling, which also keeps the divisions below away from zero.
    if (picture.width <= 0 || picture.height <= 0 || screen.width <= 0 || screen.height <= 0) return false;
    double pictureRatio = picture.width / picture.height, screenRatio = screen.width / screen.height;
    // The larger ratio over the smaller is at least 1 whichever is wider. A 640×1136 picture on a
    // 320×568 screen gives 1.0 and fills; a 1000×750 one gives about 2.37 and shows whole.
    return std::max(pictureRatio, screenRatio) / std::min(pictureRatio, screenRatio) < 1.2;
}

}  // namespace

PhotoBrowser::PhotoBrowser(std::weak_ptr<PhotoBrowserDelegate> delegate) : delegate_(std::move(delegate)) {}

void PhotoBrowser::loadView() {
    auto root = View::make();
    root->setBackgroundColor(Color::black());
    setView(root);

    pager_ = std::make_shared<ScrollView>();
    pager_->setPagingEnabled(true);
    pager_->setShowsHorizontalScrollIndicator(false);
    pager_->setShowsVerticalScrollIndicator(false);
    pager_->setBackgroundColor(Color::black());
    root->addSubview(pager_);
    // shared_from_this requires the browser to be owned by a shared_ptr before its view loads.
    pager_->setDelegate(std::static_pointer_cast<PhotoBrowser>(shared_from_this()));

    topBar_ = View::make();
    topBar_->setBackgroundColor(kBarColor);
    root->addSubview(topBar_);
    title_ = std::make_shared<Label>();
    title_->setTextColor(Color::whiteColor());
    title_->setFont(Font::boldSystemFont(17));
    title_->setTextAlignment(TextAlignment::Center);
    topBar_->addSubview(title_);
    // The buttons hold the browser only weakly, so their actions neither keep it alive nor act
    // after it is gone.
    std::weak_ptr<PhotoBrowser> weak = std::static_pointer_cast<PhotoBrowser>(shared_from_this());
    doneButton_ = barButton(kDoneTitle);
    doneButton_->addAction(ControlEvent::TouchUpInside, [weak] {
        if (auto self = weak.lock()) self->done();
    });
    topBar_->addSubview(doneButton_);

    toolbar_ = View::make();
    toolbar_->setBackgroundColor(kBarColor);
    root->addSubview(toolbar_);
    previous_ = barButton("‹");
    previous_->titleLabel()->setFont(Font::systemFont(30));
    previous_->addAction(ControlEvent::TouchUpInside, [weak] {
        if (auto self = weak.lock()) self->showPreviousPhotoAnimated(true);
    });
    next_ = barButton("›");
    next_->titleLabel()->setFont(Font::systemFont(30));
    next_->addAction(ControlEvent::TouchUpInside, [weak] {
        if (auto self = weak.lock()) self->showNextPhotoAnimated(true);
    });
    toolbar_->addSubview(previous_);
    toolbar_->addSubview(next_);
    reloadData();
}

void PhotoBrowser::viewWillLayoutSubviews() {
    Rect b = view()->bounds();
    pager_->setFrame(b);
    topBar_->setFrame({0, 0, b.width(), kBarHeight});
    title_->setFrame({70, 20, b.width() - 140, kBarHeight - 20});
    doneButton_->setFrame({b.width() - 64, 20, 60, kBarHeight - 20});
    toolbar_->setFrame({0, b.height() - kToolbarHeight, b.width(), kToolbarHeight});
    previous_->setFrame({b.width() / 2 - 80, 0, 60, kToolbarHeight});
    next_->setFrame({b.width() / 2 + 20, 0, 60, kToolbarHeight});
    // Pages sit one screen width apart. For example, 3 pages at width 375 give content 1125 wide,
    // and current page 2 is restored at offset 750, so a resize keeps the same picture on screen.
    pager_->setContentSize({b.width() * static_cast<double>(pages_.size()), b.height()});
    for (std::size_t i = 0; i < pages_.size(); ++i)
        pages_[i]->setFrame({b.width() * static_cast<double>(i), 0, b.width(), b.height()});
    pager_->setContentOffset({b.width() * static_cast<double>(current_), 0});
}

void PhotoBrowser::reloadData() {
    photos_.clear();
    if (auto delegate = delegate_.lock()) {
        std::size_t count = delegate->numberOfPhotosInPhotoBrowser(*this);
        for (std::size_t i = 0; i < count; ++i)
            photos_.push_back(delegate->photoBrowser(*this, i).value_or(Photo{}));
    }
    // Keeps the index on an existing page: with 5 photos, index 7 becomes 4; with no photos it
    // becomes 0.
    if (current_ >= photos_.size()) current_ = photos_.empty() ? 0 : photos_.size() - 1;
    if (isViewLoaded()) buildPages();
}

void PhotoBrowser::buildPages() {
    for (auto& page : pages_) page->removeFromSuperview();
    pages_.clear();
    for (const auto& photo : photos_) {
        auto page = std::make_shared<ImageView>();
        page->setContentMode(ContentMode::ScaleAspectFit);
        page->setClipsToBounds(true);
        const std::string& url = photo.url;
        // A picture in memory wins over the address. An address of none of the known forms leaves
        // the page empty.
        if (photo.image) {
            page->setImage(photo.image);
        } else if (url.starts_with("http://") || url.starts_with("https://")) {
            page->setImageWithURL(url);  // the loader caps the size of what it fetches
        } else if (url.starts_with("file://")) {
            page->setImage(readPicture(url.substr(7)));
        } else if (url.starts_with("/")) {
            page->setImage(readPicture(url));
        }
        // Only a picture already on the page at this moment is checked for fill; every other page
        // stays aspect-fit.
        if (page->image() && zoomPhotosToFill && fillsScreen(page->image()->size(), view()->bounds().size))
            page->setContentMode(ContentMode::ScaleAspectFill);
        pager_->addSubview(page);
        pages_.push_back(page);
    }
    view()->setNeedsLayout();
    updateControls();
}

void PhotoBrowser::updateControls() {
    // The controls exist only after loadView; before that the index is kept but nothing is drawn.
    if (!title_) return;
    title_->setText(photos_.empty() ? std::string()
                                    : std::to_string(current_ + 1) + " / " + std::to_string(photos_.size()));
    // The arrows and the toolbar show only when asked for and when there is more than one picture;
    // each arrow is disabled at its own end.
    bool arrows = displayNavArrows && photos_.size() > 1;
    previous_->setHidden(!arrows);
    next_->setHidden(!arrows);
    previous_->setEnabled(current_ > 0);
    next_->setEnabled(current_ + 1 < photos_.size());
    toolbar_->setHidden(!arrows);
}

void PhotoBrowser::setCurrentPhotoIndex(std::size_t index) {
    current_ = photos_.empty() ? 0 : std::min(index, photos_.size() - 1);
    if (!isViewLoaded()) return;
    pager_->setContentOffset({pager_->bounds().width() * static_cast<double>(current_), 0});
    updateControls();
}

void PhotoBrowser::showNextPhotoAnimated(bool) {
    if (current_ + 1 < photos_.size()) setCurrentPhotoIndex(current_ + 1);
}

void PhotoBrowser::showPreviousPhotoAnimated(bool) {
    if (current_ > 0) setCurrentPhotoIndex(current_ - 1);
}

std::shared_ptr<ImageView> PhotoBrowser::imageViewAtIndex(std::size_t index) const {
    return index < pages_.size() ? pages_[index] : nullptr;
}

void PhotoBrowser::scrollViewDidEndDecelerating(ScrollView& scrollView) {
    double width = scrollView.bounds().width();
    if (width <= 0 || photos_.empty()) return;
    // Rounds to the nearest page: offset 760 at width 375 is 2.03, so page 2. A negative
    // overscroll floors at 0, and a page past the end is clamped to the last.
    auto page = static_cast<std::size_t>(std::max(0.0, std::round(scrollView.contentOffset().x / width)));
    current_ = std::min(page, photos_.size() - 1);
    updateControls();
}

void PhotoBrowser::scrollViewDidEndDragging(ScrollView& scrollView, bool willDecelerate) {
    // ScrollView passes its paging setting as willDecelerate and calls
    // scrollViewDidEndDecelerating after snapping. For this paging pager, the index is therefore
    // taken once, after the snap.
    if (!willDecelerate) scrollViewDidEndDecelerating(scrollView);
}

void PhotoBrowser::done() {
    dismissViewController(true);
}

}  // namespace kit
