// The one source of the target that owns the libraries' precompiled header.
namespace tavro::pch_anchor {
int anchor() { return 0; }
}  // namespace tavro::pch_anchor
