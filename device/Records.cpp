/*
 * Turns records into their wire bytes and back by walking RecordFields<T>::kFields. The public
 * Encode and Decode overloads check the span length, then hand the fields one at a time to Put or
 * Take, which choose the writer or reader call from the field's type. The same description is
 * summed at compile time, so a record whose fields don't add up to its WireSize doesn't build.
 */
#include "device/Records.h"

#include <type_traits>

#include "device/LittleEndian.h"

namespace plu {
namespace {

// The type tests are exact: a field of another scalar type, say int32_t, lands in the last branch
// and fails to compile there until it gets its own. Take and WireBytes must agree with the
// branches here, or a record would not decode to what was encoded.
template <class V> void Put(le::Writer& w, const V& v) {
  if constexpr (std::is_same_v<V, bool>) {
    w.Bool(v);
  } else if constexpr (std::is_enum_v<V>) {
    static_assert(sizeof(V) == 1);
    w.U8(static_cast<uint8_t>(v));
  } else if constexpr (std::is_same_v<V, uint8_t>) {
    w.U8(v);
  } else if constexpr (std::is_same_v<V, uint16_t>) {
    w.U16(v);
  } else if constexpr (std::is_same_v<V, int16_t>) {
    w.I16(v);
  } else if constexpr (std::is_same_v<V, uint32_t>) {
    w.U32(v);
  } else {
    for (const auto& element : v) Put(w, element); // std::array, element after element
  }
}

template <class V> void Take(le::Reader& d, V& v) {
  if constexpr (std::is_same_v<V, bool>) {
    v = d.Bool();
  } else if constexpr (std::is_enum_v<V>) {
    static_assert(sizeof(V) == 1);
    v = static_cast<V>(d.U8()); // a value outside the named ones passes through
  } else if constexpr (std::is_same_v<V, uint8_t>) {
    v = d.U8();
  } else if constexpr (std::is_same_v<V, uint16_t>) {
    v = d.U16();
  } else if constexpr (std::is_same_v<V, int16_t>) {
    v = d.I16();
  } else if constexpr (std::is_same_v<V, uint32_t>) {
    v = d.U32();
  } else {
    for (auto& element : v) Take(d, element);
  }
}

// Bytes a field takes on the wire: the description must fill exactly the record's wire size.
template <class V> constexpr size_t WireBytes() {
  if constexpr (std::is_same_v<V, bool> || std::is_enum_v<V>) {
    return 1;
  } else if constexpr (std::is_integral_v<V>) {
    return sizeof(V);
  } else {
    // For std::array<uint16_t, 16> this is 16 * 2 = 32; with the one-byte Count, TNetworkChildren
    // comes to 33.
    return std::tuple_size_v<V> * WireBytes<typename V::value_type>();
  }
}

template <class T> constexpr size_t DescribedSize() {
  return std::apply(
      [](const auto&... field) {
        return (WireBytes<std::remove_cvref_t<decltype(std::declval<T&>().*field.member)>>() + ...);
      },
      RecordFields<T>::kFields);
}

template <class T> void EncodeRecord(const T& r, std::span<uint8_t> out) {
  if (out.size() < T::WireSize) return;
  le::Writer w(out.first(T::WireSize));
  // The comma fold runs left to right, so the tuple's order is the byte order.
  std::apply([&](const auto&... field) { (Put(w, r.*field.member), ...); }, RecordFields<T>::kFields);
}

template <class T> bool DecodeRecord(std::span<const uint8_t> in, T& r) {
  // Checked before the first Take, so a short input leaves r untouched.
  if (in.size() < T::WireSize) return false;
  le::Reader d(in.first(T::WireSize));
  std::apply([&](const auto&... field) { (Take(d, r.*field.member), ...); }, RecordFields<T>::kFields);
  return true;
}

} // namespace

// The assert compares totals only: swapping two fields of equal width still builds but changes the
// wire layout.
#define PLU_RECORD_CODEC(T)                                                           \
  static_assert(DescribedSize<T>() == T::WireSize);                                   \
  void Encode(const T& record, std::span<uint8_t> out) { EncodeRecord(record, out); } \
  bool Decode(std::span<const uint8_t> in, T& record) { return DecodeRecord(in, record); }

PLU_RECORD_CODEC(TSectorInfo)
PLU_RECORD_CODEC(TEEPromSecurity)
PLU_RECORD_CODEC(TEEPromSettings)
PLU_RECORD_CODEC(TEEPromDCCSettings)
PLU_RECORD_CODEC(TSystemStateData)
PLU_RECORD_CODEC(TRailComData)
PLU_RECORD_CODEC(TNetworkChildren)
PLU_RECORD_CODEC(TWirelessModuleVersion)
PLU_RECORD_CODEC(TFlashInfo)
PLU_RECORD_CODEC(TTestVersion)
PLU_RECORD_CODEC(TTestState)

#undef PLU_RECORD_CODEC

} // namespace plu
