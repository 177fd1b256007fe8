/*
 * Keeps one shared set of hooks, created on first use, and swaps it so the caller can restore it.
 */
#include "firmware/DesignHooks.h"

#include <utility>

namespace plu {
namespace {
DesignHooks& Hooks() {
  static DesignHooks hooks;
  return hooks;
}
} // namespace

DesignHooks SetDesignHooks(DesignHooks hooks) {
  DesignHooks old = std::move(Hooks());
  Hooks() = std::move(hooks);
  return old;
}

const DesignHooks& CurrentDesignHooks() { return Hooks(); }

} // namespace plu
