// The peer of a fuzz target that drives the client's receive loop: a listening socket on
// loopback that the client's own socket (the stand-in's Winsock) connects to, and a writer
// that sends the input to it in pieces of changing sizes, as a network would split it. Plain
// POSIX sockets, kept out of the target's file, whose Winsock types they would clash with.
#pragma once

#include <cstddef>
#include <cstdint>

// Opens the listening socket once per process; its port (host order), or 0.
uint16_t RozmowcaNasluchuj();
// Takes the next connection to it: the descriptor, or -1.
int RozmowcaPrzyjmij();
// Writes the bytes to the descriptor in pieces of 1 to 64 bytes, sizes drawn from the seed,
// then ends its sending side: the client reads the end of the stream, and what it sends
// still arrives. A write that fails (the client closed first) ends the sending.
void RozmowcaWyslij(int polaczenie, const uint8_t* dane, size_t dlugosc, uint32_t ziarno);
// Closes the connection, once the client is done with it.
void RozmowcaZamknij(int polaczenie);
