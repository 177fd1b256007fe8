#pragma once
// The small row interface through which a station sector can show itself in a list view.
// The wizard passes no list view; a tool that shows the sector table implements it.
#include <memory>
#include <string>

namespace plu {

// One row: a caption (column 0) and sub-items (columns 1, 2, ...; sub-item index 0 is column 1).
// Destroying the row object removes the row from its view.
class ListItem {
public:
  virtual ~ListItem() = default;
  virtual std::string Caption() const = 0;
  virtual void SetCaption(const std::string& text) = 0;
  virtual int SubItemCount() const = 0;
  virtual std::string SubItem(int index) const = 0;
  virtual void SetSubItem(int index, const std::string& text) = 0; // index < SubItemCount()
  virtual void AddSubItem(const std::string& text) = 0;
  virtual void* Data() const = 0;
  virtual void SetData(void* data) = 0;
};

class ListView {
public:
  virtual ~ListView() = default;
  // Appends an empty row; the caller owns it, and destroying it removes the row.
  virtual std::unique_ptr<ListItem> AddItem() = 0;
  // Removes every row. Rows still owned by someone stay valid objects but are no longer shown.
  virtual void Clear() = 0;
  virtual void BeginUpdate() = 0;
  virtual void EndUpdate() = 0;
};

} // namespace plu
