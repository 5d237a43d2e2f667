#pragma once
// The codec names the render settings offer for movies written through the movie server: the
// names of the server's codec table, in its order. Waits for the movie server's start-up (at most
// 15 s, once per process); empty when it failed. Any thread.
#include <string>
#include <vector>

std::vector<std::string> MovieServerCodecNames();
