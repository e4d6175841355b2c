// The core tests' fresh data folder and message-box double, shared with these tests.
#include "core/data_folder.cpp"
#include "core/message_box_double.cpp"
