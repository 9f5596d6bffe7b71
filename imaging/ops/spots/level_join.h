// The join of the trees whose nodes keep one record per grey level they spanned, newest (lowest)
// first through `m_pLevel` (the level-set tree of level_sets.h, the Otsu tree of otsu_spots.h).
//
// C, the node a pixel of value v joined first, meets N; both head records hold v. A node is
// young when its one record is its whole history (a seed plateau at v, or a node made at v):
//   both young   C's head takes N's, N's children go one by one to the front of C's list, N is
//                deleted: C remains
//   one young    the young one's head takes the other's, whose head record is dropped; the other
//                becomes the young one's first child: the young one remains
//   neither      a new node over C then N takes C's head record with N's added, N's head record
//                is dropped; it has C's seed pixel: the new node remains
// The labels follow the node that remains (seed_labels.h); the node returned is the object
// that holds it now.
#pragma once

#include <type_traits>

#include "imaging/ops/spots/seed_labels.h"

namespace detail::spot_tree {

template <class Node>
bool Young(const Node* x) {
    return x->m_pLevel->m_pNext == nullptr;
}

// The head record taken off a node and deleted.
template <class Node>
void DropHead(Node* x) {
    auto* head = x->m_pLevel;
    x->m_pLevel = head->m_pNext;
    delete head;
}

// add(to, from) adds one head record's counts into another's.
template <class Node, class Add>
Node* JoinAtLevel(Node* C, Node* N, Add add) {
    const bool cYoung = Young(C), nYoung = Young(N);
    if (cYoung && nYoung) {
        add(*C->m_pLevel, *N->m_pLevel);
        C = JoinLabels(C, N);
        while (Node* ch = N->m_pChild) {
            N->m_pChild = ch->m_pSibling;
            ch->m_pSibling = C->m_pChild;
            C->m_pChild = ch;
        }
        delete N;
        return C;
    }
    if (cYoung || nYoung) {
        Node* parent = cYoung ? C : N;
        Node* child = cYoung ? N : C;
        add(*parent->m_pLevel, *child->m_pLevel);
        DropHead(child);
        parent = JoinLabels(parent, child);
        child->m_pSibling = parent->m_pChild;
        parent->m_pChild = child;
        return parent;
    }
    Node* P = new Node();
    P->m_pFirstLabel = nullptr;
    P->m_ppLabelTail = &P->m_pFirstLabel;
    P->m_LabelCount = 0;
    P->m_pIn = C->m_pIn;
    P->m_pLab = C->m_pLab;
    P->m_pLevel = C->m_pLevel;
    C->m_pLevel = C->m_pLevel->m_pNext;
    P->m_pLevel->m_pNext = nullptr;
    add(*P->m_pLevel, *N->m_pLevel);
    DropHead(N);
    P = JoinLabels(P, C);
    P = JoinLabels(P, N);
    P->m_pChild = C;
    C->m_pSibling = N;
    N->m_pSibling = nullptr;
    return P;
}

}  // namespace detail::spot_tree
