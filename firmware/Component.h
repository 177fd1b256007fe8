#pragma once
// The little of a toolkit component that the data containers need: a name, an owner that is
// not owned, and the two states that change how setters behave (the stored design is being
// read; the component is being edited in a designer rather than running in the program).

#include <string>

namespace plu {

class TComponent {
public:
  explicit TComponent(TComponent* aOwner = nullptr) : fOwner(aOwner) {}
  virtual ~TComponent() = default;
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;

  TComponent* Owner() const { return fOwner; }
  const std::string& Name() const { return fName; }
  void SetName(const std::string& aName) { fName = aName; }

  bool Loading() const { return fLoading; }
  bool Designing() const { return fDesigning; }
  // A designer switches this on; the running program never does.
  void SetDesigning(bool aDesigning) { fDesigning = aDesigning; }

  // Called by the design reader before the stored properties are applied.
  void BeginLoading() { fLoading = true; }
  // Called by the design reader when all stored properties have been applied.
  virtual void Loaded() { fLoading = false; }
  // Called instead of Loaded when reading the design failed.
  void CancelLoading() { fLoading = false; }

private:
  TComponent* fOwner;
  std::string fName;
  bool fLoading = false;
  bool fDesigning = false;
};

} // namespace plu
