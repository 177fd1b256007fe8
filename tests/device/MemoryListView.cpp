/*
 * Keeps list-view rows as plain data so that tests can read back what was displayed. AddItem puts
 * a shared entry into the state and returns an item that edits that same entry; destroying the
 * item takes the row out again. View and items share ownership of the state, so an item still
 * works after its view is gone. One mutex in the state guards rows and counters alike.
 */
#include "tests/device/MemoryListView.h"

#include <algorithm>
#include <mutex>

namespace plu {

struct MemoryListView::State {
  struct Entry {
    Row row;
    bool shown = true;
  };
  mutable std::mutex mutex;
  std::vector<std::shared_ptr<Entry>> entries; // shown rows, in order
  int updateDepth = 0;
  int subItemWrites = 0;
};

namespace {

class MemoryListItem : public ListItem {
public:
  MemoryListItem(std::shared_ptr<MemoryListView::State> state, std::shared_ptr<MemoryListView::State::Entry> entry)
      : state_(std::move(state)), entry_(std::move(entry)) {}

  // Removes the row by entry identity, not by text, so rows with equal contents stay apart. After
  // Clear the entry is no longer listed and the erase does nothing.
  ~MemoryListItem() override {
    std::lock_guard lock(state_->mutex);
    auto& list = state_->entries;
    list.erase(std::remove(list.begin(), list.end(), entry_), list.end());
  }

  std::string Caption() const override {
    std::lock_guard l(state_->mutex);
    return entry_->row.caption;
  }
  void SetCaption(const std::string& text) override {
    std::lock_guard l(state_->mutex);
    entry_->row.caption = text;
  }
  int SubItemCount() const override {
    std::lock_guard l(state_->mutex);
    return static_cast<int>(entry_->row.subItems.size());
  }
  std::string SubItem(int index) const override {
    std::lock_guard l(state_->mutex);
    auto& items = entry_->row.subItems;
    return index >= 0 && index < static_cast<int>(items.size()) ? items[static_cast<size_t>(index)] : std::string();
  }
  void SetSubItem(int index, const std::string& text) override {
    std::lock_guard l(state_->mutex);
    auto& items = entry_->row.subItems;
    // An index outside the existing sub-items is ignored and not counted; new ones come only from
    // AddSubItem.
    if (index < 0 || index >= static_cast<int>(items.size())) return;
    items[static_cast<size_t>(index)] = text;
    // Counts each replacement, even by an equal text, so a caller that wants no needless writes
    // has to compare first. AddSubItem is not counted.
    ++state_->subItemWrites;
  }
  void AddSubItem(const std::string& text) override {
    std::lock_guard l(state_->mutex);
    entry_->row.subItems.push_back(text);
  }
  void* Data() const override {
    std::lock_guard l(state_->mutex);
    return entry_->row.data;
  }
  void SetData(void* data) override {
    std::lock_guard l(state_->mutex);
    entry_->row.data = data;
  }

private:
  std::shared_ptr<MemoryListView::State> state_;
  std::shared_ptr<MemoryListView::State::Entry> entry_;
};

} // namespace

MemoryListView::MemoryListView() : state_(std::make_shared<State>()) {}
MemoryListView::~MemoryListView() = default;

std::unique_ptr<ListItem> MemoryListView::AddItem() {
  auto entry = std::make_shared<State::Entry>();
  {
    std::lock_guard l(state_->mutex);
    state_->entries.push_back(entry);
  }
  // The caller owns the item and must keep it for as long as the row should be listed.
  return std::make_unique<MemoryListItem>(state_, entry);
}

void MemoryListView::Clear() {
  std::lock_guard l(state_->mutex);
  // Only the list is emptied. Items still held keep their entries and can be edited, but Rows no
  // longer returns them.
  state_->entries.clear();
}

void MemoryListView::BeginUpdate() {
  std::lock_guard l(state_->mutex);
  ++state_->updateDepth;
}
void MemoryListView::EndUpdate() {
  std::lock_guard l(state_->mutex);
  --state_->updateDepth;
}

std::vector<MemoryListView::Row> MemoryListView::Rows() const {
  std::lock_guard l(state_->mutex);
  std::vector<Row> rows;
  // Copies each row under the lock, so the result is a snapshot that later edits do not change.
  for (auto& e : state_->entries) rows.push_back(e->row);
  return rows;
}

int MemoryListView::UpdateDepth() const {
  std::lock_guard l(state_->mutex);
  return state_->updateDepth;
}
int MemoryListView::SubItemWrites() const {
  std::lock_guard l(state_->mutex);
  return state_->subItemWrites;
}

} // namespace plu
