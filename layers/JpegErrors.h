#pragma once
// libjpeg's errors as a jump back to the caller's setjmp, its warnings silent: the library must
// neither end the program nor print.
#include <csetjmp>
#include <cstdio>
#include <jpeglib.h>

struct TJpegErrorJump {
    jpeg_error_mgr Manager;
    std::jmp_buf Jump;
};

// The error manager for a libjpeg object's err field.
inline jpeg_error_mgr* JpegErrorsAsJump(TJpegErrorJump& errors) {
    jpeg_error_mgr* manager = jpeg_std_error(&errors.Manager);
    manager->error_exit = [](j_common_ptr info) { std::longjmp(reinterpret_cast<TJpegErrorJump*>(info->err)->Jump, 1); };
    manager->emit_message = [](j_common_ptr, int) {};
    return manager;
}
