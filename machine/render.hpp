// How the picture is composed: a portable path that builds everywhere, and byte-shuffle paths
// for x86 processors that have them, picked at run time. Every path gives the same bytes.
#pragma once

// Whether this build has the x86 vector paths beside the portable one.
#if (defined(__x86_64__) || defined(__i386__)) && !defined(__EMSCRIPTEN__)
#define KORVAX_X86 1
#else
#define KORVAX_X86 0
#endif

namespace korvax::machine {

enum class RenderPath { Portable, Ssse3, Avx2 };

// The path render, render_indexes and plane_indexes take: at start the fastest this processor has.
RenderPath render_path();
// Takes `path` if this processor has it (false, and nothing changes, when it has not).
bool use_render_path(RenderPath path);

} // namespace korvax::machine
