#pragma once

// How a picture is compressed for sending (JPEG quality 0..1); the chat always uses 0.6.
struct ChatImageOptions {
    double compressionQuality = 0.6;
};
