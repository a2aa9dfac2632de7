#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/ui/IndexPath.h"
#include "kit/ui/ScrollView.h"

namespace kit {

class CollectionView;

inline constexpr const char* kCollectionElementKindSectionHeader = "UICollectionElementKindSectionHeader";
inline constexpr const char* kCollectionElementKindSectionFooter = "UICollectionElementKindSectionFooter";

// A header, footer or cell of a collection view; reused by identifier.
class CollectionReusableView : public View {
public:
    using View::View;
    std::string className() const override { return "CollectionReusableView"; }
    const std::string& reuseIdentifier() const { return reuseIdentifier_; }
    virtual void prepareForReuse() {}

private:
    friend class CollectionView;
    std::string reuseIdentifier_;
};

class CollectionViewCell : public CollectionReusableView {
public:
    CollectionViewCell();
    std::string className() const override { return "CollectionViewCell"; }
    const std::shared_ptr<View>& contentView() const { return contentView_; }
    bool isSelected() const { return selected_; }
    virtual void setSelected(bool s) { selected_ = s; }
    bool isHighlighted() const { return highlighted_; }
    virtual void setHighlighted(bool h) { highlighted_ = h; }
    void prepareForReuse() override;
    void layoutSubviews() override;

private:
    std::shared_ptr<View> contentView_;
    bool selected_ = false, highlighted_ = false;
};

enum class ScrollDirection { Vertical, Horizontal };

// The flow layout's own values; the delegate may override each per section or item.
struct CollectionViewFlowLayout {
    Size itemSize{50, 50};
    double minimumLineSpacing = 10;
    double minimumInteritemSpacing = 10;
    EdgeInsets sectionInset;
    Size headerReferenceSize;
    Size footerReferenceSize;
    ScrollDirection scrollDirection = ScrollDirection::Vertical;
};

class CollectionViewDataSource {
public:
    virtual ~CollectionViewDataSource() = default;
    virtual int numberOfSectionsInCollectionView(CollectionView&) { return 1; }
    virtual int numberOfItemsInSection(CollectionView& view, int section) = 0;
    // Usually: view.dequeueReusableCell(id, path) and configure it.
    virtual std::shared_ptr<CollectionViewCell> cellForItemAtIndexPath(CollectionView& view,
                                                                       IndexPath path) = 0;
    virtual std::shared_ptr<CollectionReusableView> viewForSupplementaryElement(CollectionView&,
                                                                                const std::string&,
                                                                                IndexPath) {
        return nullptr;
    }
};

// Selection and the flow layout's per-section/per-item values (nullopt = the layout's own).
class CollectionViewDelegate : public ScrollViewDelegate {
public:
    virtual void didSelectItemAtIndexPath(CollectionView&, IndexPath) {}
    virtual std::optional<Size> sizeForItemAtIndexPath(CollectionView&, IndexPath) { return std::nullopt; }
    virtual std::optional<EdgeInsets> insetForSectionAtIndex(CollectionView&, int) { return std::nullopt; }
    virtual std::optional<double> minimumLineSpacingForSectionAtIndex(CollectionView&, int) {
        return std::nullopt;
    }
    virtual std::optional<double> minimumInteritemSpacingForSectionAtIndex(CollectionView&, int) {
        return std::nullopt;
    }
    virtual std::optional<Size> referenceSizeForHeaderInSection(CollectionView&, int) { return std::nullopt; }
    virtual std::optional<Size> referenceSizeForFooterInSection(CollectionView&, int) { return std::nullopt; }
};

// A grid with a flow layout (vertical scrolling): per section a header, the items in lines from
// the section inset, a footer. A line holds as many items as fit with the minimum inter-item
// spacing; the space left over is shared between the gaps (a line of one item is centred), and the
// items of a line are centred on its height. Only the items in view have cells.
class CollectionView : public ScrollView {
public:
    explicit CollectionView(Rect frame = {}, CollectionViewFlowLayout layout = {});
    std::string className() const override { return "CollectionView"; }

    const CollectionViewFlowLayout& layout() const { return layout_; }
    void setLayout(CollectionViewFlowLayout layout);
    void setDataSource(std::weak_ptr<CollectionViewDataSource> d);
    void setDelegate(std::weak_ptr<CollectionViewDelegate> d);

    void registerCell(const std::string& identifier,
                      std::function<std::shared_ptr<CollectionViewCell>()> factory);
    void registerSupplementaryView(const std::string& kind, const std::string& identifier,
                                   std::function<std::shared_ptr<CollectionReusableView>()> factory);
    // A pooled cell or a new one from the registered factory (null, with a log line, when the
    // identifier was never registered).
    std::shared_ptr<CollectionViewCell> dequeueReusableCell(const std::string& identifier, IndexPath path);
    std::shared_ptr<CollectionReusableView> dequeueReusableSupplementaryView(const std::string& kind,
                                                                             const std::string& identifier,
                                                                             IndexPath path);

    void reloadData();
    int numberOfSections() const { return static_cast<int>(sections_.size()); }
    int numberOfItemsInSection(int section) const;
    Rect frameForItemAtIndexPath(IndexPath path) const;
    Rect frameForHeaderInSection(int section) const;
    std::shared_ptr<CollectionViewCell> cellForItemAtIndexPath(IndexPath path) const;
    std::vector<std::shared_ptr<CollectionViewCell>> visibleCells() const;
    std::optional<IndexPath> indexPathForItemAtPoint(Point point) const;
    std::optional<IndexPath> indexPathForCell(const CollectionViewCell* cell) const;
    void selectItemAtIndexPath(std::optional<IndexPath> path);
    std::optional<IndexPath> indexPathForSelectedItem() const { return selected_; }

    void setContentOffset(Point offset, bool animated = false) override;
    void layoutSubviews() override;
    void touchesBegan(const Touches& touches) override;
    void touchesEnded(const Touches& touches) override;

private:
    struct Section {
        Rect header, footer;
        std::vector<Rect> items;
    };
    void computeLayout();
    void tile();
    std::weak_ptr<CollectionViewDataSource> dataSource_;
    std::weak_ptr<CollectionViewDelegate> delegate_;
    CollectionViewFlowLayout layout_;
    std::map<std::string, std::function<std::shared_ptr<CollectionViewCell>()>> cellFactories_;
    std::map<std::string, std::function<std::shared_ptr<CollectionReusableView>()>> viewFactories_;
    std::map<std::string, std::vector<std::shared_ptr<CollectionReusableView>>> pool_;
    std::vector<Section> sections_;
    std::map<IndexPath, std::shared_ptr<CollectionViewCell>> visible_;
    std::map<std::pair<std::string, int>, std::shared_ptr<CollectionReusableView>> supplementary_;
    std::optional<IndexPath> selected_, touched_;
    bool loaded_ = false;
    double laidOutWidth_ = -1;
};

}  // namespace kit
