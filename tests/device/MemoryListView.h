#pragma once
// A list view held in memory, for tests that look at the rows a station's sectors show.
#include <memory>
#include <string>
#include <vector>

#include "device/ListView.h"

namespace plu {

// Rows as plain texts; rows may outlive the view, as in a real list view.
class MemoryListView : public ListView {
public:
  struct Row {
    std::string caption;
    std::vector<std::string> subItems;
    void* data = nullptr;
  };

  MemoryListView();
  ~MemoryListView() override;

  std::unique_ptr<ListItem> AddItem() override;
  void Clear() override;
  void BeginUpdate() override;
  void EndUpdate() override;

  // The rows shown, in order.
  std::vector<Row> Rows() const;
  int UpdateDepth() const;
  // How many times a sub-item text was replaced (an unchanged text is not written again).
  int SubItemWrites() const;

  struct State; // shared with the rows, which may outlive the view

private:
  std::shared_ptr<State> state_;
};

} // namespace plu
