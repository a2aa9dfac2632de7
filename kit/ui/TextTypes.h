#pragma once

namespace kit {

// How text sits in its rectangle and how it breaks when it does not fit.
enum class TextAlignment { Left, Center, Right };

enum class LineBreakMode { WordWrap, CharWrap, Clip, TruncatingHead, TruncatingTail, TruncatingMiddle };

}  // namespace kit
