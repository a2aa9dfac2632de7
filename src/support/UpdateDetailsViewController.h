/*
 * Declares the release-notes screen: `KCContact` holds one text line, `KCContactGroup` pairs a
 * heading with its lines, and the controller keeps a vector of groups that its table callbacks
 * index by section and row. `initData` fills that vector and `viewDidLoad` creates the table, and
 * callers get read-only access to both.
 */
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "base/QQViewController.h"
#include "kit/ui/TableView.h"

// One line of a version's changes.
class KCContact {
public:
    // The only state is this text; `detilText()` returns a reference to it and `getText()` a copy.
    explicit KCContact(std::string detilText) : detilText_(std::move(detilText)) {}
    // A factory that does nothing but store the given text as the line.
    static KCContact initWithFirstName(std::string detilText) { return KCContact(std::move(detilText)); }
    const std::string& detilText() const { return detilText_; }
    void setDetilText(std::string text) { detilText_ = std::move(text); }
    // Returns a copy, which the controller puts into each cell's label.
    std::string getText() const { return detilText_; }

private:
    std::string detilText_;
};

// One version: its heading and its lines.
class KCContactGroup {
public:
    // Takes ownership of both the heading and the lines by move.
    KCContactGroup(std::string name, std::vector<KCContact> contacts)
        : name_(std::move(name)), contacts_(std::move(contacts)) {}
    static KCContactGroup initWithName(std::string name, std::vector<KCContact> contacts) {
        return KCContactGroup(std::move(name), std::move(contacts));
    }
    const std::string& name() const { return name_; }
    void setName(std::string name) { name_ = std::move(name); }
    // The reference stays valid until `setContacts` replaces the lines or the group is destroyed.
    const std::vector<KCContact>& contacts() const { return contacts_; }
    void setContacts(std::vector<KCContact> contacts) { contacts_ = std::move(contacts); }

private:
    std::string name_;
    std::vector<KCContact> contacts_;
};

// "系统通知": the app's versions, newest first, each with the changes it brought.
class UpdateDetailsViewController : public QQViewController,
                                    public kit::TableViewDataSource,
                                    public kit::TableViewDelegate {
public:
    UpdateDetailsViewController() = default;
    std::string className() const override { return "UpdateDetailsViewController"; }

    void viewDidLoad() override;
    // Clears the groups and rebuilds them from the fixed release list, so calling it again is
    // harmless.
    void initData();

    // The reference points at the vector that `initData` clears and refills, so it can change
    // under a caller that holds it.
    const std::vector<KCContactGroup>& contacts() const { return _contacts; }
    const std::shared_ptr<kit::TableView>& tableView() const { return _tableView; }

    int numberOfSectionsInTableView(kit::TableView& table) override;
    int numberOfRowsInSection(kit::TableView& table, int section) override;
    std::shared_ptr<kit::TableViewCell> cellForRowAtIndexPath(kit::TableView& table, kit::IndexPath path) override;
    std::string titleForHeaderInSection(kit::TableView& table, int section) override;
    std::optional<double> heightForHeaderInSection(kit::TableView& table, int section) override;
    std::optional<double> heightForRowAtIndexPath(kit::TableView& table, kit::IndexPath path) override;

private:
    // Section i of the table is `_contacts[i]`, and row j is that group's line j.
    std::vector<KCContactGroup> _contacts;
    // Null until `viewDidLoad` creates the table.
    std::shared_ptr<kit::TableView> _tableView;
};
