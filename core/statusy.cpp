// The two status classes by which the contact list is ordered and shown. A status belongs
// to at most one class; the invisible statuses and any unknown number belong to neither.
// Only the low byte counts, as the contact record keeps only that byte.
#include "core/statusy.h"

bool CzyDostepny(uint32_t status) {
    switch (status & 0xFF) {
        case GGStatusDostepny:
        case GGStatusZajety:
        case GGStatusDostepnyOpis:
        case GGStatusZajetyOpis: return true;
        default: return false;
    }
}

bool CzyNiedostepny(uint32_t status) {
    switch (status & 0xFF) {
        case GGStatusNieznany:
        case GGStatusNiedostepny:
        case GGStatusNiedostepnyOpis:
        case GGStatusNiedostepnyInny: return true;
        default: return false;
    }
}
